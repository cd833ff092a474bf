// A picture that moves, in the window: each frame shown in order through the
// window's own view (zoom, passes, the first frame's brightness unit), the
// keys P , . and the frame number, nothing played while the window is not
// seen, a walk away that stops it, a save of the frame on screen, and a turn
// that stays a view. 1920x1080 offscreen screen; dialogs through the hooks.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

#include "AnimFixtures.h"
#include "Animation.h"
#include "AppHooks.h"
#include "FileActions.h"
#include "Formats.h"
#include "ImgDisp.h"
#include "LongWork.h"
#include "PictureIO.h"
#include "Playback.h"
#include "QuarterTurn.h"
#include "Render.h"
#include "SDIAppForm.h"
#include "State.h"
#include "WindowTestSupport.h"

namespace {

constexpr int kFrames = 4;

// Four whole frames of 24x16 that differ everywhere; the last is mostly
// white, so that its own luma spread is not the first frame's.
// loops: -1 plays once, 0 for ever.
QByteArray FourFrames(int loops, int delayCs)
{
    GifPlan s;
    s.screenW = 24;
    s.screenH = 16;
    s.palette = {0x102030, 0xc04010, 0x20a0e0, 0xf0f0f0};
    s.loops = loops;
    for (int k = 0; k < kFrames; ++k) {
        GifFramePlan f{0, 0, 24, 16, {}, -1, 1, delayCs};
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x)
                f.indexes.push_back(static_cast<unsigned char>(k == 3 ? (x == 5 ? 0 : 3) : (x / 3 + y / 2 + k) % 3));
        s.frames.push_back(std::move(f));
    }
    return MakeGif(s);
}

TSDIAppForm* F() { return SDIAppForm; }
const Playback* P() { return F()->CurrentPlayback(); }

// Frame k of a picture file as the reader makes it.
Bitmap24 FrameOf(const QString& path, int k)
{
    return OpenAnimation(QFile::encodeName(path), PicGif)->Frame(k).picture;
}

// What the window should show for a picture at its current view settings.
Bitmap24 ViewOf(const Bitmap24& picture)
{
    Renderer renderer;
    Bitmap24 view;
    renderer.Render(picture, F()->ImageWidth(), F()->ImageHeight(), CurrentViewSettings(), view);
    return view;
}

// Which frame a view shows at the current settings; -1: none of them.
int FrameShown(const std::vector<Bitmap24>& views, const Bitmap24& shown)
{
    for (int k = 0; k < static_cast<int>(views.size()); ++k)
        if (views[static_cast<std::size_t>(k)] == shown) return k;
    return -1;
}

// Nothing at work anywhere: the window settled and the playback (if any)
// neither decoding nor waiting for a frame's time.
bool AllIdle() { return WindowSettled() && (!P() || P()->Idle()); }

} // namespace

class WindowPlaybackTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp;
    QStringList messages;
    QStringList saveAnswers;

    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = tmp->filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return {};
        return path;
    }

    void Open(const QString& path)
    {
        F()->OpenPictureFile(QFile::encodeName(path));
        SETTLE();
    }

    void Press(Qt::Key key)
    {
        if (!F()->isActiveWindow()) {
            F()->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(F()));
        }
        QTest::keyClick(F(), key);
    }

    QString PausedAt(int k) const { return QStringLiteral(" 一時停止 %1 / %2").arg(k).arg(kFrames); }

private slots:
    void initTestCase()
    {
        Hooks.message = [this](const QString& t) { messages << t; };
        Hooks.saveFile = [this](QWidget*, const QString&, const QString&) {
            return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
        };
        Hooks.ask = [](QWidget*, const QString&) { return true; };
    }

    void init()
    {
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
        messages.clear();
        QVERIFY(StartWindow());
    }

    void cleanup() { ShutDown(); }

    // Played once: every frame that reaches the screen is its own exact view,
    // in order, and the last one stays.
    void framesInOrderThroughTheView()
    {
        const QString path = Write("once.gif", FourFrames(-1, 15));
        Open(path);
        std::vector<Bitmap24> views;
        for (int k = 0; k < kFrames; ++k) views.push_back(ViewOf(FrameOf(path, k)));
        QVERIFY(F()->Image1->Picture() == views[0]); // the still as opened
        QTRY_VERIFY(P());
        std::vector<int> seen{0};
        const auto look = [&] {
            const int k = FrameShown(views, F()->Image1->Picture());
            if (k != seen.back()) seen.push_back(k);
            return k == kFrames - 1 && AllIdle();
        };
        QTRY_VERIFY(look());
        for (std::size_t i = 1; i < seen.size(); ++i) QVERIFY2(seen[i] > seen[i - 1], "a frame out of order or not a frame's view");
        QCOMPARE(F()->PlaybackFrameOnScreen(), kFrames - 1);
        QCOMPARE(P()->ShownFrame(), kFrames - 1);
        QVERIFY(messages.isEmpty());
    }

    // Paused, each step's frame through the zoom, the passes and the
    // brightness step, whose unit stays the first frame's; the number shows.
    void pauseStepAndTheViewPasses()
    {
        const QString path = Write("loop.gif", FourFrames(0, 20));
        Open(path);
        QTRY_VERIFY(P());
        Press(Qt::Key_P);
        QTRY_VERIFY(AllIdle());
        QVERIFY(P()->Paused());
        const int held = F()->PlaybackFrameOnScreen();
        QVERIFY(F()->windowTitle().endsWith(PausedAt(held + 1)));

        F()->ImgIncExecute(F());
        F()->Button_YPClick(F());
        F()->Button_YPClick(F());
        F()->Button_EPClick(F());
        QTRY_VERIFY(AllIdle());
        double ave0 = 0, sigma0 = 0;
        CalcAveOf(FrameOf(path, 0), ave0, sigma0);
        QCOMPARE(SigmaY, sigma0);
        QVERIFY(CoefY > 0.15 && ratio > 100);

        int k = held;
        for (const int by : {1, 1, 1, -1, -1, 1}) {
            Press(by > 0 ? Qt::Key_Period : Qt::Key_Comma);
            k = (k + by + kFrames) % kFrames;
            QTRY_VERIFY(F()->PlaybackFrameOnScreen() == k && AllIdle());
            QVERIFY2(F()->Image1->Picture() == ViewOf(FrameOf(path, k)), qPrintable(QString::number(k)));
            QVERIFY(F()->windowTitle().endsWith(PausedAt(k + 1)));
        }
        double ave3 = 0, sigma3 = 0;
        CalcAveOf(FrameOf(path, 3), ave3, sigma3);
        QVERIFY(sigma3 != sigma0); // else the unit would not tell
        QCOMPARE(SigmaY, sigma0);

        Press(Qt::Key_P);
        QTRY_VERIFY(!P()->Paused());
        QVERIFY(!F()->windowTitle().contains(QStringLiteral("一時停止")));
        QVERIFY(F()->windowTitle().endsWith(QStringLiteral("【画像ﾄﾞﾗｯｸﾞで移動】")));
        const int applied = F()->PlaybackFramesApplied();
        QTRY_VERIFY(F()->PlaybackFramesApplied() > applied + 1); // playing again
    }

    // Hidden or minimised: nothing decoded, nothing waits for its time; seen
    // again, it plays on.
    void notSeenPlaysNothing()
    {
        Open(Write("loop.gif", FourFrames(0, 10)));
        QTRY_VERIFY(F()->PlaybackFramesApplied() >= 2);
        for (const bool minimise : {false, true}) {
            if (minimise) F()->showMinimized();
            else F()->hide();
            // Looping for ever and not paused: idle only while not seen.
            QTRY_VERIFY(AllIdle());
            QVERIFY(!P()->Paused());
            const int applied = F()->PlaybackFramesApplied();
            const int views = F()->Image1->ViewCount();
            QCoreApplication::processEvents();
            QVERIFY(AllIdle());
            QCOMPARE(F()->PlaybackFramesApplied(), applied);
            QCOMPARE(F()->Image1->ViewCount(), views);
            F()->showNormal();
            QVERIFY(QTest::qWaitForWindowExposed(F(), kWaitMs));
            QTRY_VERIFY(F()->PlaybackFramesApplied() > applied);
        }
    }

    // A walk to the next picture stops the play: the still's view stays, with
    // no frame of the animation after it; walking back plays it again.
    void walkingAwayStops()
    {
        const QString gif = Write("a.gif", FourFrames(0, 10));
        const QString png = Write("b.png", EncodePicture(FrameOf(gif, 1), PicPng));
        Open(gif);
        QTRY_VERIFY(F()->PlaybackFramesApplied() >= 2);
        Press(Qt::Key_PageDown);
        QTRY_VERIFY(AllIdle() && F()->windowTitle().contains(QStringLiteral("b.png")));
        QVERIFY(!P());
        QVERIFY(*bmp0 == DecodePictureFile(QFile::encodeName(png), PicPng));
        QVERIFY(F()->Image1->Picture() == ViewOf(*bmp0));
        Press(Qt::Key_PageUp);
        // Opened again from its file, and playing.
        QTRY_VERIFY(F()->windowTitle().contains(QStringLiteral("a.gif")) && P());
        QVERIFY(messages.isEmpty());
    }

    // A save while it plays writes the view on the screen when asked, and
    // that view is one frame's whole view.
    void saveWritesTheShownFrame()
    {
        const QString gif = Write("loop.gif", FourFrames(0, 10));
        Open(gif);
        std::vector<Bitmap24> views;
        for (int k = 0; k < kFrames; ++k) views.push_back(ViewOf(FrameOf(gif, k)));
        QTRY_VERIFY(F()->PlaybackFramesApplied() >= 3 && LongWork::Idle());
        const QString out = tmp->filePath("shown.bmp");
        saveAnswers << out;
        const Bitmap24 shown = F()->Image1->Picture();
        F()->FileSave1Execute(F());
        QTRY_VERIFY(WindowSettled() && QFile::exists(out));
        QVERIFY(FrameShown(views, shown) >= 0);
        QVERIFY(DecodePictureFile(QFile::encodeName(out), PicBmp) == shown);
        QVERIFY(messages.isEmpty());
    }

    // A PNG whose default picture is not one of its frames opens as that
    // picture, then plays its own frames from frame 0.
    void stillThatIsNoFrame()
    {
        ApngSpec s;
        s.w = 12;
        s.h = 8;
        s.defaultIsFrame0 = false;
        for (int k = 0; k < 2; ++k) {
            ApngFrameSpec f;
            f.pixels = PatternCanvas(12, 8, k + 1, false);
            f.delayNum = 5; // paused on frame 0, unless very slow
            f.delayDen = 1;
            s.frames.push_back(f);
        }
        const QString path = Write("hidden.png", MakeApng(s));
        Open(path);
        QTRY_VERIFY(P());
        Press(Qt::Key_P);
        QTRY_VERIFY(AllIdle());
        const int k = F()->PlaybackFrameOnScreen();
        QVERIFY(*bmp0 == OpenAnimation(QFile::encodeName(path), PicPng)->Frame(k).picture);
        QVERIFY(F()->Image1->Picture() == ViewOf(*bmp0));
    }

    // A GIF's turn stays a view (the file keeps its frames): the frames
    // still to come turn alike.
    void turnTurnsTheFramesNotTheFile()
    {
        const QByteArray bytes = FourFrames(0, 10);
        const QString gif = Write("turn.gif", bytes);
        Open(gif);
        QTRY_VERIFY(P());
        Press(Qt::Key_P);
        QTRY_VERIFY(AllIdle());
        F()->Actions()->TurnExecute(1);
        QTRY_VERIFY(AllIdle() && F()->Actions()->Idle());
        const int k = (F()->PlaybackFrameOnScreen() + 1) % kFrames;
        Press(Qt::Key_Period);
        QTRY_VERIFY(F()->PlaybackFrameOnScreen() == k && AllIdle());
        QVERIFY(*bmp0 == QuarterTurned(FrameOf(gif, k), 1));
        QVERIFY(F()->Image1->Picture() == ViewOf(*bmp0));
        QFile f(gif);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == bytes);
    }
};

int main(int argc, char** argv) { return RunWindowTests<WindowPlaybackTest>(argc, argv); }
#include "tst_window_playback.moc"
