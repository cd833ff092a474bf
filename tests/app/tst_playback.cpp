// Playing without the window: frames in order and as the reader makes them,
// pause and steps, nothing at work while the window is not seen.
#include <QTest>
#include <vector>

#include "AnimFixtures.h"
#include "Formats.h"
#include "Playback.h"

namespace {

// Four frames of 100 ms, played once.
QByteArray FourFrames()
{
    GifPlan s;
    s.screenW = 5;
    s.screenH = 4;
    s.palette = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff};
    for (int k = 0; k < 4; ++k)
        s.frames.push_back({k, 0, 1, 4, std::vector<unsigned char>(4, static_cast<unsigned char>(k % 3)), -1, 1, 10});
    return MakeGif(s);
}

struct Shown {
    std::vector<int> frames;
    std::vector<Bitmap24> pictures;
};

std::unique_ptr<Playback> Player(Shown& shown, QString* failure = nullptr)
{
    return std::make_unique<Playback>(
        AnimationFromData(FourFrames(), PicGif),
        [&shown](int k, Bitmap24&& frame) {
            shown.frames.push_back(k);
            shown.pictures.push_back(std::move(frame));
        },
        [failure](const QString& m) {
            if (failure) *failure = m;
        });
}

} // namespace

class PlaybackTest : public QObject {
    Q_OBJECT
private slots:
    void FramesInOrderThenTheLastStays()
    {
        Shown shown;
        const auto p = Player(shown);
        QCOMPARE(p->Frames(), 4);
        p->Start();
        QTRY_VERIFY_WITH_TIMEOUT(!shown.frames.empty() && shown.frames.back() == 3, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(p->Idle(), 20000); // played once: nothing more comes
        const auto reference = AnimationFromData(FourFrames(), PicGif);
        int before = 0; // frame 0 was on the screen from the start
        for (std::size_t i = 0; i < shown.frames.size(); ++i) {
            QVERIFY(shown.frames[i] > before);
            QVERIFY(shown.pictures[i] == reference->Frame(shown.frames[i]).picture);
            before = shown.frames[i];
        }
        QCOMPARE(static_cast<int>(shown.frames.size()) + p->Skipped(), 3);
    }

    void PauseAndStep()
    {
        Shown shown;
        const auto p = Player(shown);
        p->Start();
        p->TogglePause();
        QVERIFY(p->Paused());
        QTRY_VERIFY_WITH_TIMEOUT(p->Idle(), 20000);
        const int held = p->ShownFrame();
        p->Step(1);
        QTRY_COMPARE_WITH_TIMEOUT(p->ShownFrame(), (held + 1) % 4, 20000);
        p->Step(-2);
        QTRY_COMPARE_WITH_TIMEOUT(p->ShownFrame(), (held + 3) % 4, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(p->Idle(), 20000);
        // Resumed, it goes on from the frame held to the end.
        p->TogglePause();
        QVERIFY(!p->Paused());
        QTRY_COMPARE_WITH_TIMEOUT(p->ShownFrame(), 3, 20000);
    }

    void NothingWhileNotSeen()
    {
        Shown shown;
        const auto p = Player(shown);
        p->Start();
        p->SetSeen(false);
        QTRY_VERIFY_WITH_TIMEOUT(p->Idle(), 20000); // no timer, no work: nothing can come
        const std::size_t before = shown.frames.size();
        QVERIFY(p->Idle());
        QCOMPARE(shown.frames.size(), before);
        p->SetSeen(true); // the frame due now, whatever passed meanwhile
        QTRY_COMPARE_WITH_TIMEOUT(p->ShownFrame(), 3, 20000);
    }
};

QTEST_GUILESS_MAIN(PlaybackTest)
#include "tst_playback.moc"
