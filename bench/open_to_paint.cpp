// The window's open, from the open action to the first painted view, against
// the codec library decoding the same file alone (libjpeg-turbo's decode
// loop as djpeg runs it, libpng's row loop), in the same run on a 1920x1080
// screen; the page faults of the first three opens (the second and third
// open a picture of the size of the one before) and the highest peak memory
// of an open beside the picture before it, in copies of the new picture
// (w*h*3 bytes).
//
// Rounds take turns (library, open, library, open ...), so that both meet
// the same load; medians are printed. Start-up is not counted: the window is
// up before the first round.
//   open_to_paint [ROUNDS]        (7 by default)
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

#include "AppHooks.h"
#include "BenchBitmap.h"
#include "BenchCodecs.h"
#include "FolderWalk.h"
#include "PictureMemory.h"
#include "SDIAppForm.h"
#include "Startup.h"
#include "State.h"

namespace {

long MinorFaults()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// Stamps the time once a view after `after` has been painted and the paint
// has gone out (a queued call runs after the flush).
class PaintWatch : public QObject {
public:
    explicit PaintWatch(TImage* image) : image_(image) { image->installEventFilter(this); }
    void Arm(int after)
    {
        after_ = after;
        ms_ = -1;
        clock_.start();
    }
    double Ms() const { return ms_; }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && ms_ < 0 && image_->ViewCount() > after_)
            QMetaObject::invokeMethod(this, [this] { if (ms_ < 0) ms_ = clock_.nsecsElapsed() / 1e6; }, Qt::QueuedConnection);
        return false;
    }

private:
    TImage* image_;
    int after_ = 0;
    double ms_ = -1;
    QElapsedTimer clock_;
};

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    const QString screens = dir.filePath(QStringLiteral("screen.json"));
    {
        QFile f(screens);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write(R"({ "screens": [ { "name": "screen0", "x": 0, "y": 0, "width": 1920, "height": 1080,
                     "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 } ] })");
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).toLocal8Bit());
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    PrepareApplication(app);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    struct Case {
        const char* name;
        int w, h;
        enum { Baseline, Progressive, Png, Webp, Bmp } kind;
        std::string path;
    } cases[] = {
        {"JPEG 4000x3000", 4000, 3000, Case::Baseline, {}},
        {"JPEG 8000x6000", 8000, 6000, Case::Baseline, {}},
        {"PNG 4000x3000", 4000, 3000, Case::Png, {}},
        {"progressive JPEG 4000x3000", 4000, 3000, Case::Progressive, {}},
        {"WebP 4000x3000", 4000, 3000, Case::Webp, {}},
        {"BMP top-down 4000x3000", 4000, 3000, Case::Bmp, {}},
    };
    const auto extension = [](const Case& c) {
        return c.kind == Case::Png ? "png" : c.kind == Case::Webp ? "webp" : c.kind == Case::Bmp ? "bmp" : "jpg";
    };
    for (Case& c : cases) {
        c.path = dir.filePath(QStringLiteral("%1x%2-%3.%4")
                                  .arg(c.w)
                                  .arg(c.h)
                                  .arg(int(c.kind))
                                  .arg(extension(c)))
                     .toStdString();
        const bool ok = c.kind == Case::Png    ? bench::WritePng(c.path, c.w, c.h)
                        : c.kind == Case::Webp ? bench::WriteWebp(c.path, c.w, c.h)
                        : c.kind == Case::Bmp  ? bench::WriteBmpTopDown(c.path, c.w, c.h)
                                               : bench::WriteJpeg(c.path, c.w, c.h, c.kind == Case::Progressive);
        if (!ok) return 1;
    }

    QString path, failure;
    Hooks.message = [&](const QString& t) { failure = t; };
    Hooks.openFile = [&](QWidget*, const QString&, const QString&) { return path; };
    CreateForms();
    if (!QTest::qWaitForWindowExposed(SDIAppForm)) return 1;
    PaintWatch watch(SDIAppForm->Image1);

    std::printf("%-28s %9s %9s %7s %9s %7s %13s %12s\n", "picture", "library", "1st view", "ratio", "whole",
                "ratio", "faults 1/2/3", "peak/w*h*3");
    for (const Case& c : cases) {
        const auto bare = [&] {
            switch (c.kind) {
            case Case::Png: bench::BarePng(c.path, false); break;
            case Case::Webp: bench::BareWebp(c.path); break;
            case Case::Bmp: bench::BareBmp(c.path); break;
            default: bench::BareJpeg(c.path, false);
            }
        };
        bare(); // the file in the page cache for all
        std::vector<double> library, view, whole, faults;
        std::vector<double> peak;
        for (int k = 0; k < rounds; ++k) {
            // Each open reads a file of its own, alone in its folder, as a
            // picture the user picks does: nothing of it is decoded ahead,
            // and no neighbour decodes beside it.
            const QString round = dir.filePath(QStringLiteral("%1-%2").arg(int(&c - cases)).arg(k));
            if (!QDir().mkpath(round)) return 1;
            path = round + QLatin1Char('/') + QFileInfo(QString::fromStdString(c.path)).fileName();
            if (!QFile::copy(QString::fromStdString(c.path), path)) return 1;

            QElapsedTimer t;
            t.start();
            bare();
            library.push_back(t.nsecsElapsed() / 1e6);

            // The previous picture stays (a picture of another size, so that
            // the open before does not leave one of this size to reuse in
            // the first round).
            // The block kept for a next picture counts as this open's when
            // the picture takes it; one that does not fit goes before the
            // picture's block is made, as the allocator does.
            const std::size_t need = std::size_t(c.w) * std::size_t(c.h) * 3, spare = SparePictureBytes();
            if (spare && (spare < need || spare - need > need / 8)) DropSparePicture();
            const long rss = bench::StatusKiB("VmRSS:") - long(SparePictureBytes() / 1024);
            bench::ResetPeak();
            const long f0 = MinorFaults();
            watch.Arm(SDIAppForm->Image1->ViewCount());
            t.restart();
            SDIAppForm->FileOpen1->trigger();
            whole.push_back(t.nsecsElapsed() / 1e6);
            while (watch.Ms() < 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            view.push_back(watch.Ms());
            faults.push_back(double(MinorFaults() - f0));
            peak.push_back(double(bench::StatusKiB("VmHWM:") - rss) * 1024.0 / (double(c.w) * c.h * 3));
            if (!failure.isEmpty()) {
                std::fprintf(stderr, "%s\n", qPrintable(failure));
                return 1;
            }
            SDIAppForm->WaitForStatistics();
            // The picture before given up by the walk, its memory free again.
            while (!SDIAppForm->Walk()->AheadIdle()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        const double lib = bench::Median(library), first = bench::Median(view), all = bench::Median(whole);
        char f[64];
        std::snprintf(f, sizeof f, "%.0f/%.0f/%.0f", faults[0], faults.size() > 1 ? faults[1] : 0.0,
                      faults.size() > 2 ? faults[2] : 0.0);
        std::printf("%-28s %7.1fms %7.1fms %6.2fx %7.1fms %6.2fx %13s %11.2fx\n", c.name, lib, first, first / lib, all,
                    all / lib, f, *std::max_element(peak.begin(), peak.end()));
    }
    ShutDown();
    return 0;
}
