// The window on other screens than one plain 1920x1080 one: a desktop scale
// of 1.5 and 2, a 1366x768 screen, two screens side by side. The ctest entry
// sets the offscreen screens and QT_SCALE_FACTOR and names its case in
// PELMORA_SCREEN_CASE.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QtMath>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "AboutBox.h"
#include "AppHooks.h"
#include "Formats.h"
#include "PictureIO.h"
#include "SDIAppForm.h"
#include "Startup.h"
#include "LongWork.h"
#include "State.h"

namespace {

struct Expected {
    QSize picture;
    QSize image;  // Image1, device pixels, as the size boxes show it
    QSize window; // outer, logical
    QPoint at;    // outer top-left, logical
};

struct Case {
    const char* name;
    double scale;
    QPoint start; // where the window is put before the picture arrives
    Expected small, large;
};

// Device limits: 200, 560, 30, 120 times the scale; logical = device / scale.
const Case Cases[] = {
    {"scale1_5", 1.5, {197, 111},
     {{300, 200}, {300, 200}, {560, 253}, {197, 111}},
     {{4000, 3000}, {1620, 780}, {1110, 640}, {170, 80}}},
    {"scale2", 2, {197, 111},
     {{300, 200}, {300, 200}, {560, 220}, {197, 111}},
     {{4000, 3000}, {1520, 680}, {790, 460}, {170, 80}}},
    {"small", 1, {197, 111},
     {{300, 200}, {300, 200}, {560, 320}, {197, 111}},
     {{4000, 3000}, {1166, 568}, {1196, 688}, {170, 80}}},
    // The second screen, 1366x768, right of a 1920x1080 one.
    {"two_screens", 1, {1920 + 197, 111},
     {{300, 200}, {300, 200}, {560, 320}, {2117, 111}},
     {{4000, 3000}, {1166, 568}, {1196, 688}, {1920 + 170, 80}}},
};

const Case* Current()
{
    const QByteArray name = qgetenv("PELMORA_SCREEN_CASE");
    for (const Case& c : Cases)
        if (name == c.name) return &c;
    return nullptr;
}

Bitmap24 Pattern(int w, int h)
{
    Bitmap24 b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = b.ScanLine(y) + 3 * x;
            p[0] = static_cast<unsigned char>(x * 7 + y);
            p[1] = static_cast<unsigned char>(y * 3);
            p[2] = static_cast<unsigned char>(x ^ y);
        }
    return b;
}

} // namespace

class ScreensTest : public QObject {
    Q_OBJECT

    const Case* c = nullptr;
    QTemporaryDir tmp;
    QStringList messages;
    QString openAnswer;
    QRect aboutPlace;

    TSDIAppForm* F() { return SDIAppForm; }

    void Open(QSize size)
    {
        openAnswer = tmp.filePath(QStringLiteral("p%1x%2.png").arg(size.width()).arg(size.height()));
        if (!QFileInfo::exists(openAnswer)) SavePicture(Pattern(size.width(), size.height()), openAnswer, PicPng);
        F()->FileOpen1->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(LongWork::Idle() && F()->Gate().Waiting() == 0, 60000);
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
    }

    void Check(const Expected& e)
    {
        QCOMPARE(QSize(F()->Image1->DeviceWidth(), F()->Image1->DeviceHeight()), e.image);
        QCOMPARE(F()->Edit_W->text() + "x" + F()->Edit_H->text(),
                 QStringLiteral("%1x%2").arg(e.image.width()).arg(e.image.height()));
        QCOMPARE(F()->frameGeometry().size(), e.window);
        QCOMPARE(F()->frameGeometry().topLeft(), e.at);
        // The view has the viewport's device size and is on the screen
        // unscaled: the widget's device pixels are the view's.
        const Bitmap24& v = F()->Image1->Picture();
        QCOMPARE(QSize(v.Width(), v.Height()), e.image);
        QImage grabbed = F()->Image1->grab().toImage().convertToFormat(QImage::Format_RGB888);
        grabbed.setDevicePixelRatio(1);
        QVERIFY(grabbed.width() >= e.image.width() && grabbed.height() >= e.image.height());
        QCOMPARE(grabbed.copy(0, 0, e.image.width(), e.image.height()),
                 ImageFromBitmap(v).convertToFormat(QImage::Format_RGB888));
    }

private slots:
    void initTestCase()
    {
        c = Current();
        QVERIFY2(c, "PELMORA_SCREEN_CASE names no case");
        QVERIFY(tmp.isValid());
        Hooks.message = [this](const QString& t) { messages << t; };
        Hooks.openFile = [this](QWidget*, const QString&, const QString&) { return openAnswer; };
        Hooks.showModal = [this](QDialog& d) {
            d.show();
            aboutPlace = d.frameGeometry();
            d.hide();
            return int(QDialog::Accepted);
        };
        CreateForms();
        // Long waits: room for the emulated build on a busy machine.
        QVERIFY(QTest::qWaitForWindowExposed(F(), 60000));
        F()->move(c->start);
        QTRY_COMPARE_WITH_TIMEOUT(F()->frameGeometry().topLeft(), c->start, 60000);
        QCOMPARE(F()->devicePixelRatioF(), c->scale);
    }

    void cleanupTestCase() { ShutDown(); }

    void smallPictureKeepsItsPlace()
    {
        Open(c->small.picture);
        Check(c->small);
        // Mouse positions are device pixels: a press at logical (20, 10).
        QTest::mousePress(F()->Image1, Qt::LeftButton, {}, QPoint(20, 10));
        QCOMPARE(F()->Label_X->text() + F()->Label_Y->text(),
                 QStringLiteral(" X:%1 Y:%2").arg(qFloor(20 * c->scale)).arg(qFloor(10 * c->scale)));
        QTest::mouseRelease(F()->Image1, Qt::LeftButton, {}, QPoint(20, 10));
        QTRY_VERIFY_WITH_TIMEOUT(LongWork::Idle() && F()->Gate().Waiting() == 0, 60000);
        Check(c->small);
    }

    void largePictureStaysOnItsScreen()
    {
        F()->move(c->start);
        Open(c->large.picture);
        Check(c->large);
        const QRect area = F()->screen()->availableGeometry();
        QVERIFY(area.contains(F()->frameGeometry()));
        // A zoom step re-applies the rules on the same screen.
        F()->Button_M->click();
        QTRY_VERIFY_WITH_TIMEOUT(LongWork::Idle() && F()->Gate().Waiting() == 0, 60000);
        QVERIFY(area.contains(F()->frameGeometry()));
    }

    void captionsFit()
    {
        // A button's text with the margins its style wants inside the frame;
        // a label's text within its width.
        const auto advance = [](const QWidget* w, const QString& text) {
            return qCeil(QFontMetricsF(w->font()).tightBoundingRect(text).width());
        };
        int checked = 0;
        for (const QPushButton* b : F()->findChildren<QPushButton*>()) {
            if (b->text().isEmpty()) continue;
            QStyleOptionButton opt;
            opt.initFrom(b);
            opt.text = b->text();
            const int frame = b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, b);
            const int needed =
                advance(b, b->text()) + b->style()->pixelMetric(QStyle::PM_ButtonMargin, &opt, b) + 2 * frame;
            QVERIFY2(needed <= b->width(),
                     qPrintable(QStringLiteral("%1: %2 > %3").arg(b->text()).arg(needed).arg(b->width())));
            ++checked;
        }
        for (const QLabel* l : F()->findChildren<QLabel*>()) {
            if (l->text().isEmpty()) continue;
            QVERIFY2(advance(l, l->text()) <= l->contentsRect().width(), qPrintable(l->text()));
            ++checked;
        }
        QVERIFY(checked >= 15);
    }

    void aboutBoxOnTheWindowsScreen()
    {
        F()->HelpAbout1->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(LongWork::Idle() && F()->Gate().Waiting() == 0, 60000);
        QCOMPARE(aboutPlace.center(), F()->screen()->availableGeometry().center());
    }
};

int main(int argc, char** argv)
{
    static const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    qInstallMessageHandler([](QtMsgType t, const QMessageLogContext& ctx, const QString& m) {
        if (!m.contains(QLatin1String("propagateSizeHints"))) previous(t, ctx, m);
    });
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    PrepareApplication(app);
    ScreensTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screens.moc"
