// Resident memory over a long walk: N pictures of two sizes that alternate
// (4096x3072 and 4000x2900, 36 and 33 MiB in the working bitmap), walked with
// PageDown through the window's own open path on Qt's offscreen platform,
// each step waited for until its neighbours are decoded ahead. Prints the
// anonymous resident memory after 10 steps and after N.
//   QT_QPA_PLATFORM=offscreen walk_memory [N]   (N = 200 by default)
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "AppHooks.h"
#include "BenchCodecs.h"
#include "FolderWalk.h"
#include "SDIAppForm.h"
#include "Startup.h"

namespace {

QString g_dir;

QString PicturePath(int i) { return g_dir + QStringLiteral("/p%1.jpg").arg(i, 4, 10, QLatin1Char('0')); }
TSDIAppForm* F() { return SDIAppForm; }

// A figure of /proc/self/status in MiB.
double StatusMiB(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024;
    return -1;
}

// Waits for a condition, two minutes at most (then the run is broken).
void Until(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 120000) {
            std::fprintf(stderr, "walk_memory: waited in vain (%s)\n", qPrintable(F()->windowTitle()));
            std::exit(1);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!done()) QThread::usleep(200);
    }
}

void Settle()
{
    Until([] { return F()->Walk()->AheadIdle(); });
    F()->WaitForStatistics();
}

void Step(int to)
{
    if (!F()->isActiveWindow()) {
        F()->activateWindow();
        if (!QTest::qWaitForWindowActive(F())) std::exit(1);
    }
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : F(), Qt::Key_PageDown);
    const QString name = QFileInfo(PicturePath(to)).fileName();
    Until([&] { return F()->windowTitle().contains(name); });
    Settle();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    PrepareApplication(app);
    const int steps = argc > 1 ? std::atoi(argv[1]) : 200;
    if (steps < 10) return 2;

    QTemporaryDir dir;
    g_dir = dir.path();
    const QString large = g_dir + QStringLiteral("/large.jpg"), small = g_dir + QStringLiteral("/small.jpg");
    if (!bench::WriteJpeg(QFile::encodeName(large).toStdString(), 4096, 3072) ||
        !bench::WriteJpeg(QFile::encodeName(small).toStdString(), 4000, 2900))
        return 1;
    for (int i = 0; i <= steps; ++i) QFile::copy(i % 2 == 0 ? large : small, PicturePath(i));
    QFile::remove(large);
    QFile::remove(small);
    QString failure;
    Hooks.message = [&](const QString& t) { failure = t; };
    CreateForms();
    if (!QTest::qWaitForWindowExposed(SDIAppForm)) return 1;

    Hooks.openFile = [](QWidget*, const QString&, const QString&) { return PicturePath(0); };
    F()->FileOpen1->trigger();
    Settle();
    std::printf("opened: RssAnon %.1f MiB\n", StatusMiB("RssAnon"));
    double after10 = 0;
    for (int i = 1; i <= steps; ++i) {
        Step(i);
        if (!failure.isEmpty()) {
            std::fprintf(stderr, "walk_memory: %s\n", qPrintable(failure));
            return 1;
        }
        if (i == 10) {
            after10 = StatusMiB("RssAnon");
            std::printf("after 10 steps: RssAnon %.1f MiB\n", after10);
        }
    }
    const double afterN = StatusMiB("RssAnon");
    std::printf("after %d steps: RssAnon %.1f MiB (%+.1f MiB from step 10); VmHWM %.1f MiB\n", steps, afterN,
                afterN - after10, StatusMiB("VmHWM"));
    ShutDown();
    return 0;
}
