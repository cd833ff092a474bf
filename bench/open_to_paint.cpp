// Time from the open action to the first painted view of a 4000x3000 JPEG,
// against a bare decode of the same file in the same run (medians of a few
// rounds), and the same for the open done all in line with the statistics
// before the paint, as it was. Runs on Qt's offscreen platform:
//   QT_QPA_PLATFORM=offscreen open_to_paint [ROUNDS]
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "AppHooks.h"
#include "BenchBitmap.h"
#include "Formats.h"
#include "ImgDisp.h"
#include "PictureIO.h"
#include "SDIAppForm.h"
#include "Startup.h"
#include "State.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    PrepareApplication(app);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    SavePicture(bench::PictureBitmap(), path, PicJpg);
    QString failure;
    Hooks.message = [&](const QString& t) { failure = t; };
    Hooks.openFile = [&](QWidget*, const QString&, const QString&) { return path; };
    CreateForms();
    if (!QTest::qWaitForWindowExposed(SDIAppForm)) return 1;

    // Until a view set after `views` has been painted.
    auto waitForPaint = [](int views) {
        const TImage* image = SDIAppForm->Image1;
        while (image->PaintedView() <= views || bmp0->Width() != bench::kPictureW)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    std::vector<double> decode, inLine, toPaint;
    for (int k = 0; k < rounds; ++k) {
        QElapsedTimer t;
        t.start();
        Bitmap24 b = CnvToBmp(path, PicJpg);
        decode.push_back(t.nsecsElapsed() / 1e6);

        // The open as it ran before, all in line: decode, size, first
        // display pass, statistics, and only then the paint.
        *bmp0 = Bitmap24();
        int views = SDIAppForm->Image1->ViewCount();
        t.restart();
        b = CnvToBmp(path, PicJpg);
        ratio = 100;
        dX = dY = 0;
        *bmp0 = std::move(b);
        SDIAppForm->ImgResize();
        InitAve();
        ImgDisp();
        CalcAve();
        waitForPaint(views);
        inLine.push_back(t.nsecsElapsed() / 1e6);
        QTest::qWait(100);

        *bmp0 = Bitmap24();
        views = SDIAppForm->Image1->ViewCount();
        t.restart();
        SDIAppForm->FileOpen1->trigger();
        waitForPaint(views);
        toPaint.push_back(t.nsecsElapsed() / 1e6);
        if (!failure.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(failure));
            return 1;
        }
        // Let the rest of the open (statistics) end before the next round.
        QTest::qWait(400);
    }
    // Medians, and the fastest rounds, which other programs disturb least.
    const auto fastest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    const double d = bench::Median(decode), before = bench::Median(inLine), p = bench::Median(toPaint);
    const double dMin = fastest(decode), beforeMin = fastest(inLine), pMin = fastest(toPaint);
    std::printf("bare decode %.1f ms (fastest %.1f)\n"
                "open to first paint, all in line (before): %.1f ms, %.3f x the decode (fastest %.1f, %.3f x)\n"
                "open to first paint, the open action:      %.1f ms, %.3f x the decode (fastest %.1f, %.3f x)\n",
                d, dMin, before, before / d, beforeMin, beforeMin / dMin, p, p / d, pMin, pMin / dMin);
    ShutDown();
    return 0;
}
