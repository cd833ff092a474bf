// The folder walk on 4000x3000 JPEGs in a 1720x880 view, on Qt's offscreen
// platform:
//  - a step to a neighbour decoded ahead, key press to painted view, against
//    the window's redraw of the same view (click to painted) and the
//    renderer's redraw, medians of the same run;
//  - a walk of 20 pictures with a key press every 150 ms: how many steps
//    found their picture decoded ahead, and their key-to-paint times;
//  - key repeat (a press every 33 ms) over 100 pictures: steps taken, presses
//    dropped, the time from the last press until the picture under it is
//    shown and nothing is left to do, and peak memory against the budget.
//   QT_QPA_PLATFORM=offscreen walk_step [benchmark options]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "AppHooks.h"
#include "BenchBitmap.h"
#include "BenchCodecs.h"
#include "FolderWalk.h"
#include "Formats.h"
#include "PictureIO.h"
#include "Render.h"
#include "RenderFast.h"
#include "SDIAppForm.h"
#include "Startup.h"
#include "State.h"
#include "ImgDisp.h"
#include "LongWork.h"

namespace {

constexpr int kPictures = 101;
QString g_dir;
QString g_failure;
std::vector<double> g_step, g_redraw, g_renderer, g_walk, g_stepPass, g_redrawPass;

// The seconds of "Time: hh:mm:ss.fffffff", in milliseconds.
double LabelMs(const QString& text)
{
    const QStringList parts = text.mid(6).split(QLatin1Char(':'));
    return parts.size() == 3 ? parts[2].toDouble() * 1000 : -1;
}

QString PicturePath(int i) { return g_dir + QStringLiteral("/p%1.jpg").arg(i, 3, 10, QLatin1Char('0')); }
TSDIAppForm* F() { return SDIAppForm; }
FolderWalk& W() { return *F()->Walk(); }

double Ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

// Waits for a condition, a minute at most (then the run is broken).
void Until(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 60000) {
            std::fprintf(stderr, "walk_step: waited a minute in vain (%s, idle %d)\n", qPrintable(F()->windowTitle()), int(W().AheadIdle()));
            std::exit(1);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!done()) QThread::usleep(200);
    }
}

void WaitPainted(int views)
{
    Until([&] { return F()->Image1->PaintedView() > views; });
}

// A memory figure of /proc/self/status ("VmRSS", "VmHWM": the peak since
// the last reset), in bytes.
long long StatusBytes(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0) return std::stoll(line.substr(key.size() + 1)) * 1024;
    return -1;
}
void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

void OpenFirst(int i)
{
    Hooks.openFile = [i](QWidget*, const QString&, const QString&) { return PicturePath(i); };
    F()->FileOpen1->trigger();
    F()->WaitForStatistics();
}

// As the user presses it: to the focused control of the active window.
void Press()
{
    if (!F()->isActiveWindow()) {
        F()->activateWindow();
        if (!QTest::qWaitForWindowActive(F())) std::exit(1);
    }
    QWidget* to = QApplication::focusWidget();
    QTest::keyClick(to ? to : F(), Qt::Key_PageDown);
}

// Quiet: nothing decoding, the statistics in.
void Settle()
{
    Until([] { return W().AheadIdle(); });
    F()->WaitForStatistics();
}

// A step to a neighbour decoded ahead against the redraws of the same view.
void StepToDecodedAhead(benchmark::State& state)
{
    OpenFirst(0);
    int at = 0;
    for (auto _ : state) {
        Settle();
        if (!W().Ahead().Holds(QFile::encodeName(PicturePath(at + 1)))) state.SkipWithError("neighbour not decoded ahead");
        int views = F()->Image1->ViewCount();
        QElapsedTimer t;
        t.start();
        Press();
        WaitPainted(views);
        const double step = Ms(t);
        g_stepPass.push_back(LabelMs(F()->Label_T->text()));
        ++at;
        Settle();
        // The redraw of the same view: the window's, then the renderer's.
        views = F()->Image1->ViewCount();
        t.restart();
        F()->Button_EP->click();
        WaitPainted(views);
        const double redraw = Ms(t);
        g_redrawPass.push_back(LabelMs(F()->Label_T->text()));
        t.restart();
        Bitmap24 fresh;
        RenderView(*bmp0, bench::kViewW, bench::kViewH, CurrentViewSettings(), fresh);
        const double renderer = Ms(t);
        state.SetIterationTime(step / 1000);
        g_step.push_back(step);
        g_redraw.push_back(redraw);
        g_renderer.push_back(renderer);
        if (at + 1 >= kPictures) break;
    }
    if (!g_failure.isEmpty()) state.SkipWithError(qPrintable(g_failure));
}

// 20 steps at a person's pace.
void WalkAtPace(benchmark::State& state)
{
    for (auto _ : state) {
        OpenFirst(0);
        Settle();
        int inTime = 0;
        QElapsedTimer pace;
        pace.start();
        for (int i = 1; i <= 20; ++i) {
            Until([&] { return pace.nsecsElapsed() >= 150'000'000LL * i; });
            const bool ahead = W().Ahead().Holds(QFile::encodeName(PicturePath(i)));
            inTime += ahead;
            if (!ahead) std::fprintf(stderr, "walk: step %d not decoded ahead\n", i);
            const int views = F()->Image1->ViewCount();
            QElapsedTimer t;
            t.start();
            Press();
            WaitPainted(views);
            g_walk.push_back(Ms(t));
        }
        state.counters["decoded_ahead_in_time"] = inTime;
        state.SetIterationTime(pace.nsecsElapsed() / 1e9);
    }
}

// Key repeat at 30 presses a second over 100 pictures.
void KeyRepeat(benchmark::State& state)
{
    for (auto _ : state) {
        OpenFirst(0);
        Settle();
        const long long base = StatusBytes("VmRSS");
        ResetPeakRss();
        long long peakCounted = 0;
        int presses = 0;
        const int before = W().StepsFromAhead();
        QElapsedTimer t;
        QTimer repeat;
        // Each press outside the timer's own call, as the window system's key
        // events come: a timer does not fire again while its call runs.
        QObject::connect(&repeat, &QTimer::timeout, [&] {
            QMetaObject::invokeMethod(qApp, [] { Press(); }, Qt::QueuedConnection);
            peakCounted = std::max<long long>(peakCounted, W().Ahead().HeldBytes() + bmp0->ByteSize());
            if (++presses == 100) {
                repeat.stop();
                t.start();
            }
        });
        QElapsedTimer all;
        all.start();
        repeat.start(33);
        Until([&] { return presses == 100; });
        // Released: until the picture under the key is shown, then until
        // nothing is left to do (its neighbours decoded ahead).
        Until([&] { return !LongWork::Busy() && F()->windowTitle().contains(QStringLiteral("p100.jpg")); });
        const double release = Ms(t);
        Settle();
        const double idle = Ms(t);
        const QString title = F()->windowTitle();
        int shown = 0;
        for (int i = 0; i < kPictures; ++i)
            if (title.contains(QStringLiteral("p%1.jpg").arg(i, 3, 10, QLatin1Char('0')))) shown = i;
        state.SetIterationTime(all.nsecsElapsed() / 1e9);
        state.counters["steps"] = shown;
        state.counters["from_ahead"] = W().StepsFromAhead() - before;
        state.counters["release_to_shown_ms"] = release;
        state.counters["release_to_idle_ms"] = idle;
        state.counters["peak_held_plus_shown_MiB"] = peakCounted / 1048576.0;
        state.counters["peak_rss_growth_MiB"] = (StatusBytes("VmHWM") - base) / 1048576.0;
        state.counters["budget_MiB"] = DecodeAheadBudget(PhysicalMemoryBytes()) / 1048576.0;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    PrepareApplication(app);
    benchmark::Initialize(&argc, argv);

    QTemporaryDir dir;
    g_dir = dir.path();
    // Photographs as cameras write them (quality 90, 4:2:0).
    if (!bench::WriteJpeg(QFile::encodeName(PicturePath(0)).toStdString(), bench::kPictureW, bench::kPictureH)) return 1;
    for (int i = 1; i < kPictures; ++i) QFile::copy(PicturePath(0), PicturePath(i));
    Hooks.message = [](const QString& t) { g_failure = t; };
    CreateForms();
    if (!QTest::qWaitForWindowExposed(SDIAppForm)) return 1;

    // A decode of one picture, the unit of "within one decode", and the
    // library's own decode of it beside it (medians of 5).
    std::vector<double> ours, library;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        Bitmap24 once = DecodePictureFile(QFile::encodeName(PicturePath(0)), PicJpg);
        ours.push_back(Ms(t));
        t.restart();
        bench::BareJpeg(QFile::encodeName(PicturePath(0)).toStdString(), false);
        library.push_back(Ms(t));
    }
    const double decodeMs = bench::Median(ours), libraryMs = bench::Median(library);

    benchmark::RegisterBenchmark("step_to_decoded_ahead", StepToDecodedAhead)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("walk_20_at_150ms", WalkAtPace)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("key_repeat_100", KeyRepeat)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();

    const double step = bench::Median(g_step), redraw = bench::Median(g_redraw), renderer = bench::Median(g_renderer);
    std::printf("instruction set %s; decode of one picture %.1f ms, the library's own %.1f ms\n",
                renderfast::SimdLevelName(renderfast::ActiveSimdLevel()), decodeMs, libraryMs);
    if (!g_step.empty())
        std::printf("step to a decoded-ahead neighbour %.1f ms; window redraw of the same view %.1f ms (step / redraw %.2f);"
                    " renderer's redraw %.1f ms (step / renderer %.2f)\n",
                    step, redraw, step / redraw, renderer, step / renderer);
    if (!g_step.empty())
        std::printf("display pass by the time label: the step's first view %.1f ms, the redraw's %.1f ms\n",
                    bench::Median(g_stepPass), bench::Median(g_redrawPass));
    if (!g_walk.empty())
        std::printf("walk of 20 at 150 ms: key to paint median %.1f ms, slowest %.1f ms (median / redraw %.2f)\n",
                    bench::Median(g_walk), *std::max_element(g_walk.begin(), g_walk.end()),
                    bench::Median(g_walk) / redraw);
    ShutDown();
    return 0;
}
