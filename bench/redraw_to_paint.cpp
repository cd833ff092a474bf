// Time from a brightness click to the painted view in the window (handler,
// display pass on the worker, hand-over to the image control, paint into the
// backing store), against the renderer's own redraw of the same view into a
// new 24-bit bitmap, in alternating turns of the same run. 1720x880 and
// 3840x2000 views of a 4000x3000 picture at 220 %, brightness on:
//   QT_QPA_PLATFORM=offscreen redraw_to_paint [ROUNDS]
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "AppHooks.h"
#include "BenchBitmap.h"
#include "ImgDisp.h"
#include "Render.h"
#include "SDIAppForm.h"
#include "Startup.h"
#include "State.h"

namespace {

// The seconds of "Time: hh:mm:ss.fffffff", in milliseconds.
double LabelMs(const QString& text)
{
    const QStringList parts = text.mid(6).split(QLatin1Char(':'));
    return parts.size() == 3 ? parts[2].toDouble() * 1000 : -1;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    PrepareApplication(app);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

    QString failure;
    Hooks.message = [&](const QString& t) { failure = t; };
    CreateForms();
    TSDIAppForm* form = SDIAppForm;
    if (!QTest::qWaitForWindowExposed(form)) return 1;

    SetPicture(bench::PictureBitmap());
    InitAve();
    CalcAve();
    ratio = 220;
    dX = dY = 0;
    CoefY = 0.3;

    std::printf("scale %.2f, %d rounds, medians (fastest)\n", form->Scale(), rounds);
    const int sizes[][2] = {{bench::kViewW, bench::kViewH}, {3840, 2000}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        const double s = form->Scale();
        form->Image1->SetDeviceSize(w, h);
        // Room for the whole control, so that every view pixel is painted.
        form->resize(static_cast<int>(w / s) + 64, static_cast<int>(h / s) + 200);
        QTest::qWait(200);
        const QRect seen = form->Image1->visibleRegion().boundingRect();
        if (std::abs(seen.width() * s - w) > 1 || std::abs(seen.height() * s - h) > 1)
            std::printf("  (only %dx%d of the control is on screen)\n", seen.width(), seen.height());

        std::vector<double> window, label, renderer, handler;
        Bitmap24 view;
        for (int k = -2; k < rounds; ++k) {
            QPushButton* button = k % 2 ? form->Button_YM : form->Button_YP;
            const int views = form->Image1->ViewCount();
            QElapsedTimer t;
            t.start();
            button->click();
            const double handlerMs = t.nsecsElapsed() / 1e6;
            while (form->Image1->PaintedView() <= views) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const double windowMs = t.nsecsElapsed() / 1e6;
            if (!failure.isEmpty()) {
                std::fprintf(stderr, "%s\n", qPrintable(failure));
                return 1;
            }
            t.restart();
            Bitmap24 fresh; // a new bitmap per redraw, as the renderer's pass makes
            RenderView(*bmp0, w, h, CurrentViewSettings(), fresh);
            const double rendererMs = t.nsecsElapsed() / 1e6;
            if (k < 0) continue;
            window.push_back(windowMs);
            handler.push_back(handlerMs);
            label.push_back(LabelMs(form->Label_T->text()));
            renderer.push_back(rendererMs);
            QTest::qWait(20);
        }
        const auto fastest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
        const double wm = bench::Median(window), rm = bench::Median(renderer), lm = bench::Median(label), hm = bench::Median(handler);
        std::printf("%dx%d: click to painted %.1f ms (%.1f), of which the handler %.1f ms; time label %.1f ms;"
                    " renderer's redraw %.1f ms (%.1f); window / renderer %.3f (fastest %.3f)\n",
                    w, h, wm, fastest(window), hm, lm, rm, fastest(renderer), wm / rm,
                    fastest(window) / fastest(renderer));
    }
    ShutDown();
    return 0;
}
