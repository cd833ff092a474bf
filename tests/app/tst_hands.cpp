// What the user's hands do to the view and the window: input that arrives
// during a redraw, the wheel about a still pointer, a live drag, fit, a
// maximised or full-screen window, and saving over the opened picture.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

#include "AppHooks.h"
#include "Formats.h"
#include "ImgDisp.h"
#include "LongWork.h"
#include "PictureIO.h"
#include "TestPictures.h"
#include "ViewMath.h"
#include "WindowTestSupport.h"

namespace {
QString Size(QSize s) { return QStringLiteral("%1x%2").arg(s.width()).arg(s.height()); }
} // namespace

class HandsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp;
    QStringList messages;
    QStringList questions;
    bool answerYes = false;

    TSDIAppForm* F() { return SDIAppForm; }
    QString Path(const QString& name) { return tmp->filePath(name); }

    QString WritePicture(const QString& name, int w, int h)
    {
        const QString p = Path(name);
        SavePicture(Pattern(w, h), p, PicPng);
        return p;
    }

    void Open(const QString& path)
    {
        Hooks.openFile = [path](QWidget*, const QString&, const QString&) { return path; };
        F()->FileOpen1->trigger();
        SETTLE();
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
    }

    void SaveAs(const QString& path)
    {
        Hooks.saveFile = [path](QWidget*, const QString&, const QString&) { return path; };
        F()->FileSave1->trigger();
        SETTLE();
    }

    // A key as the user presses it: the window's shortcuts need it active.
    void Press(Qt::Key key)
    {
        if (!F()->isActiveWindow()) {
            F()->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(F()));
        }
        QTest::keyClick(F(), key);
    }

    void Wheel(QPoint at, int delta, quint64 time)
    {
        const QPointF p = F()->Image1->mapTo(F(), QPointF(at));
        QWheelEvent e(p, F()->mapToGlobal(p), QPoint(), QPoint(0, delta), Qt::NoButton, {}, Qt::NoScrollPhase,
                      false);
        e.setTimestamp(time);
        QCoreApplication::sendEvent(F(), &e);
    }

    // The view as a pass on the GUI thread renders the state as it is now.
    Bitmap24 Rendered()
    {
        ImgDisp();
        return F()->Image1->Picture();
    }

    // Runs `during` inside the next redraw, while its worker is held back.
    void DuringNextRedraw(std::function<void()> during)
    {
        auto held = std::make_shared<int>(0);
        auto go = std::make_shared<QSemaphore>();
        LongWork::SetWorkerGate([held, go] {
            if ((*held)++ == 0) go->acquire();
        });
        QTimer::singleShot(0, F(), [during, go] {
            during();
            go->release();
        });
    }

private slots:
    void initTestCase()
    {
        Hooks.message = [this](const QString& t) { messages << t; };
        Hooks.ask = [this](QWidget*, const QString& t) {
            questions << t;
            return answerYes;
        };
        Hooks.showModal = [](QDialog&) { return 0; };
    }

    void init()
    {
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
        messages.clear();
        questions.clear();
        answerYes = false;
        QVERIFY(StartWindow());
    }

    void cleanup()
    {
        LongWork::SetWorkerGate(nullptr);
        ShutDown();
    }

    // Zoom, wheel and arrow input during a redraw is not lost: one more
    // redraw shows where all of it leads, the same as one by one, and the
    // frame of the redraw it overtook is not shown.
    void burstDuringARedraw_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("count");
        QTest::newRow("10 wheel notches") << "wheel" << 10;
        QTest::newRow("31 wheel notches") << "wheel" << 31;
        QTest::newRow("10 presses of +") << "plus" << 10;
        QTest::newRow("5 presses of Right") << "right" << 5;
    }
    void burstDuringARedraw()
    {
        QFETCH(QString, kind);
        QFETCH(int, count);
        Open(WritePicture("b.png", 900, 700));
        const QPoint pointer(500, 300);
        // The same input one event at a time, each with its own redraw.
        const auto send = [&](int k) {
            if (kind == "wheel") Wheel(pointer, 120, 1000 + 15 * k);
            else if (kind == "plus") F()->ImgInc->trigger();
            else Press(Qt::Key_Right);
        };
        for (int k = 0; k <= count; ++k) {
            send(k);
            SETTLE();
        }
        const QString oneByOne = QStringLiteral("%1 %2,%3 %4").arg(ratio).arg(dX).arg(dY).arg(Size(F()->Image1->size()));
        const Bitmap24 expected = F()->Image1->Picture();

        ShutDown();
        QVERIFY(StartWindow());
        Open(Path("b.png"));
        const int views = F()->Image1->ViewCount();
        // The first event starts a redraw, the rest arrive while it is held.
        DuringNextRedraw([&] {
            for (int k = 1; k <= count; ++k) send(k);
        });
        send(0);
        SETTLE();
        QCOMPARE(QStringLiteral("%1 %2,%3 %4").arg(ratio).arg(dX).arg(dY).arg(Size(F()->Image1->size())), oneByOne);
        // The held redraw's frame no longer shows what was asked for: only the next one is shown.
        QCOMPARE(F()->Image1->ViewCount(), views + 1);
        QVERIFY(F()->Image1->Picture() == expected);
        QCOMPARE(F()->Label_P->text(), QStringLiteral(" %1%").arg(ratio));
    }

    // A wheel run about a still pointer ends where it began.
    void wheelRunComesBack()
    {
        Open(WritePicture("w.png", 1200, 800));
        const QPoint pointer(500, 500);
        quint64 t = 1000;
        for (int k = 0; k < 31; ++k) Wheel(pointer, 120, t += 15);
        QCOMPARE(ratio, 800);
        // The picture point (500, 500) is under the pointer, within one picture pixel.
        QCOMPARE(QPoint(dX, dY), QPoint(ZoomedOffset(0, 500, 100, 800), ZoomedOffset(0, 500, 100, 800)));
        for (int k = 0; k < 31; ++k) Wheel(pointer, -120, t += 15);
        QCOMPARE(ratio, 100);
        QCOMPARE(QPoint(dX, dY), QPoint(0, 0));
        // After a pause the next notch is a run of its own from where the view is.
        dX = 3;
        F()->ImgResize();
        Wheel(pointer, 120, t += 2000);
        QCOMPARE(dX, ZoomedOffset(3, 500, 100, 110));
    }

    // A drag released while an older redraw runs: that redraw was made at
    // the old offsets and is never shown; the moved view stays up until the
    // frame of the new offsets replaces it, with nothing between.
    void dragReleasedDuringARedraw()
    {
        Open(WritePicture("r.png", 900, 700));
        Press(Qt::Key_Right);
        SETTLE();
        const Bitmap24 dragged = F()->Image1->Picture();
        struct Shown {
            Bitmap24 view;
            QPoint shift;
        };
        std::vector<Shown> shown;
        bool released = false;
        F()->Image1->SetShownHook([&] {
            if (released) shown.push_back({F()->Image1->Picture(), F()->Image1->DragShift()});
        });
        QPoint shiftAtRelease;
        DuringNextRedraw([&] {
            QTest::mousePress(F()->Image1, Qt::LeftButton, {}, QPoint(100, 100));
            QTest::mouseMove(F()->Image1, QPoint(140, 120));
            QTest::mouseRelease(F()->Image1, Qt::LeftButton, {}, QPoint(140, 120));
            shiftAtRelease = F()->Image1->DragShift();
            released = true;
        });
        Press(Qt::Key_Down); // its redraw is held; the drag comes meanwhile
        SETTLE();
        QVERIFY(released);
        F()->Image1->SetShownHook(nullptr);
        QCOMPARE(shiftAtRelease, QPoint(40, 20));
        LongWork::SetWorkerGate(nullptr);
        const Bitmap24 exact = Rendered(); // at the offsets of arrow and drag
        QVERIFY(!(exact == dragged));
        QCOMPARE(int(shown.size()), 1);
        QVERIFY(shown[0].shift.isNull());
        QVERIFY(shown[0].view == exact);
    }

    // While the button is held the last view moves with the pointer, grey
    // where it uncovers; the release gives the drag's own arithmetic.
    void liveDrag()
    {
        Open(WritePicture("d.png", 400, 300));
        const Bitmap24 before = F()->Image1->Picture();
        QTest::mousePress(F()->Image1, Qt::LeftButton, {}, QPoint(100, 100));
        QTest::mouseMove(F()->Image1, QPoint(130, 90));
        QCOMPARE(QPoint(dX, dY), QPoint(0, 0)); // nothing is committed yet
        QImage shown = F()->Image1->grab().toImage().convertToFormat(QImage::Format_RGB888);
        const QImage last = ImageFromBitmap(before).convertToFormat(QImage::Format_RGB888);
        QCOMPARE(shown.copy(30, 0, 370, 290), last.copy(0, 10, 370, 290));
        QCOMPARE(shown.pixelColor(5, 5), QColor(128, 128, 128));
        QCOMPARE(shown.pixelColor(200, 295), QColor(128, 128, 128));
        QTest::mouseRelease(F()->Image1, Qt::LeftButton, {}, QPoint(140, 80));
        SETTLE();
        QCOMPARE(QPoint(dX, dY), QPoint(40, -20));
        QCOMPARE(F()->Edit_W->text() + "x" + F()->Edit_H->text(), QStringLiteral("400x300"));
        QVERIFY(F()->Image1->Picture() == Rendered());
        shown = F()->Image1->grab().toImage().convertToFormat(QImage::Format_RGB888);
        QCOMPARE(shown.copy(0, 0, 400, 300), ImageFromBitmap(F()->Image1->Picture()).convertToFormat(QImage::Format_RGB888));
    }

    // F: the largest grid step that shows the whole picture in the largest
    // viewport of this screen (1720x880), from its top-left corner.
    void fit_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("want");
        QTest::newRow("smaller") << QSize(400, 300) << 280;
        QTest::newRow("larger") << QSize(4000, 3000) << 20;
        QTest::newRow("wide") << QSize(6000, 500) << 20;
        QTest::newRow("tall") << QSize(300, 2000) << 40;
    }
    void fit()
    {
        QFETCH(QSize, picture);
        QFETCH(int, want);
        Open(WritePicture("f.png", picture.width(), picture.height()));
        QCOMPARE(ratio, 100); // opening keeps 100 %
        dX = 7;
        dY = -3;
        Press(Qt::Key_F);
        SETTLE();
        QCOMPARE(ratio, want);
        QCOMPARE(QPoint(dX, dY), QPoint(0, 0));
        const Layout l = ResizeLayout(picture.width(), picture.height(), want, {1920, 1080});
        QCOMPARE(F()->Image1->size(), QSize(picture.width() * want / 100, picture.height() * want / 100));
        QCOMPARE(F()->frameGeometry().size(), QSize(l.window.w, l.window.h));
        QCOMPARE(F()->Label_P->text(), QStringLiteral(" %1%").arg(want));
        QVERIFY(F()->Image1->Picture() == Rendered());
        // Not while an edit box has the keys.
        F()->Edit_S1->setFocus();
        ratio = 100;
        QTest::keyClick(F()->Edit_S1, Qt::Key_F);
        SETTLE();
        QCOMPARE(ratio, 100);
    }

    // Maximised or full screen, the view fills the client area and zoom
    // steps keep the window; back to normal, the sizing rule again.
    void maximiseZoomRestore()
    {
        Open(WritePicture("m.png", 600, 400));
        const QRect normal = F()->frameGeometry();
        F()->showMaximized();
        QTRY_VERIFY(F()->frameGeometry().width() > 1800);
        const QSize client = F()->ClientSize();
        const QSize fill(client.width() - 6, client.height() - 56);
        QTRY_COMPARE(F()->Image1->size(), fill);
        QTRY_COMPARE(QSize(F()->Image1->Picture().Width(), F()->Image1->Picture().Height()), fill);
        QCOMPARE(F()->Edit_W->text() + "x" + F()->Edit_H->text(), Size(fill));
        const QRect maximised = F()->frameGeometry();
        F()->ImgInc->trigger();
        SETTLE();
        QCOMPARE(ratio, 110);
        QCOMPARE(F()->frameGeometry(), maximised);
        QCOMPARE(F()->Image1->size(), fill);
        QVERIFY(F()->Image1->Picture() == Rendered());
        // A first view shown before the last row fills the window as well;
        // one taken back (the file cut short below its rows) leaves it as it was.
        const int ahead = F()->FirstViewsAhead();
        Open(WritePicture("big.png", 2000, 1500));
        QCOMPARE(F()->FirstViewsAhead() - ahead, 1);
        QCOMPARE(F()->frameGeometry(), maximised);
        QCOMPARE(F()->Image1->size(), fill);
        QVERIFY(F()->Image1->Picture() == Rendered());
        {
            const QByteArray bytes = EncodePicture(Pattern(2000, 1500), PicPng);
            QFile f(Path("cut.png"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes.left(bytes.size() * 9 / 10));
        }
        Hooks.openFile = [this](QWidget*, const QString&, const QString&) { return Path("cut.png"); };
        F()->FileOpen1->trigger();
        SETTLE();
        QCOMPARE(F()->FirstViewsAhead() - ahead, 2);
        QCOMPARE(messages.size(), 1);
        messages.clear();
        QCOMPARE(F()->frameGeometry(), maximised);
        QCOMPARE(F()->Image1->size(), fill);
        QCOMPARE(F()->Edit_W->text() + "x" + F()->Edit_H->text(), Size(fill));
        // An open keeps the window too, at 100 %.
        Open(WritePicture("n.png", 300, 200));
        QCOMPARE(F()->frameGeometry(), maximised);
        QCOMPARE(F()->Image1->size(), fill);
        F()->ImgInc->trigger();
        SETTLE();
        F()->showNormal();
        const Layout l = ResizeLayout(300, 200, 110, {1920, 1080});
        QTRY_COMPARE(F()->frameGeometry().size(), QSize(l.window.w, l.window.h));
        QCOMPARE(F()->frameGeometry().topLeft(), normal.topLeft());
        QTRY_COMPARE(F()->Image1->size(), QSize(330, 220));
        QTRY_VERIFY(F()->Image1->Picture() == Rendered());
    }

    void fullScreenKeys()
    {
        Open(WritePicture("s.png", 300, 200));
        Press(Qt::Key_F11);
        SETTLE();
        QTRY_VERIFY(F()->isFullScreen());
        QTRY_COMPARE(F()->Image1->width(), F()->ClientSize().width() - 6);
        Press(Qt::Key_Escape);
        SETTLE();
        QTRY_VERIFY(!F()->isFullScreen());
        QTRY_COMPARE(F()->Image1->size(), QSize(300, 200));
        Press(Qt::Key_F11);
        SETTLE();
        QTRY_VERIFY(F()->isFullScreen());
        Press(Qt::Key_F11);
        SETTLE();
        QTRY_VERIFY(!F()->isFullScreen());
    }

    // Saving over the file the picture came from asks first (No keeps it);
    // any other existing file is replaced as before.
    void saveOverTheOpenedFile_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("asks");
        QTest::newRow("the same name") << "v.png" << true;
        QTest::newRow("a link to it") << "link.png" << true;
        QTest::newRow("a hard link") << "hard.png" << true;
        QTest::newRow("another file") << "other.png" << false;
        QTest::newRow("a new file") << "new.png" << false;
    }
    void saveOverTheOpenedFile()
    {
        QFETCH(QString, target);
        QFETCH(bool, asks);
        const QString v = WritePicture("v.png", 640, 480);
        WritePicture("other.png", 10, 10);
        QVERIFY(QFile::link(v, Path("link.png")));
        QCOMPARE(::link(QFile::encodeName(v).constData(), QFile::encodeName(Path("hard.png")).constData()), 0);
        Open(v);
        F()->ImgDec->trigger(); // a smaller view of it
        SETTLE();
        const auto bytes = [](const QString& p) {
            QFile f(p);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray original = bytes(v), other = bytes(Path("other.png"));
        for (bool yes : {false, true}) {
            answerYes = yes;
            questions.clear();
            SaveAs(Path(target));
            QCOMPARE(questions.size(), asks ? 1 : 0);
            if (asks) {
                QVERIFY(questions[0].contains(QStringLiteral("元の画像")));
                // Through the name chosen (a save replaces a hard link's name only).
                QCOMPARE(bytes(Path(target)) == original, !yes);
            } else {
                QCOMPARE(DecodePictureFile(QFile::encodeName(Path(target)), PicPng).Width(), 576);
                if (target == "other.png") QVERIFY(bytes(Path("other.png")) != other);
                QCOMPARE(bytes(v), original);
            }
            QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
        }
    }
};

int main(int argc, char** argv) { return RunWindowTests<HandsTest>(argc, argv); }

#include "tst_hands.moc"
