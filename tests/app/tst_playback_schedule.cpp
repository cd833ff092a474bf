// The play's schedule: each frame at its deadline from the start, frames
// whose time passed skipped, the plays counted, pause, resume and steps.
#include <QTest>

#include "PlaybackSchedule.h"

class PlaybackScheduleTest : public QObject {
    Q_OBJECT
private slots:
    void FramesAtTheirDeadlines()
    {
        PlaybackSchedule s({100, 50, 200}, 0);
        s.Start(1000);
        // now, frame due, next deadline
        const struct {
            std::int64_t now;
            int frame;
            std::int64_t next;
        } cases[] = {
            {900, 0, 1100},   {1000, 0, 1100},  {1099, 0, 1100},  {1100, 1, 1150},
            {1149, 1, 1150},  {1150, 2, 1350},  {1349, 2, 1350},  {1350, 0, 1450}, // round again
            {1420, 0, 1450},  {1460, 1, 1500},  {1000 + 350 * 1000 + 120, 1, 1000 + 350 * 1000 + 150},
        };
        for (const auto& c : cases) {
            QCOMPARE(s.FrameAt(c.now), c.frame);
            QCOMPARE(s.NextDeadline(c.now), c.next);
        }
        // Late: what is due, not what came next; the deadlines stay those of the start.
        QCOMPARE(s.FrameAt(1340), 2);
        QCOMPARE(s.NextDeadline(1340), std::int64_t{1350});
    }

    void PlaysEndOnTheLastFrame()
    {
        PlaybackSchedule s({100, 100, 100}, 2);
        s.Start(0);
        QCOMPARE(s.FrameAt(599), 2);
        QCOMPARE(s.NextDeadline(550), std::int64_t{-1});
        QCOMPARE(s.FrameAt(600), 2);
        QCOMPARE(s.FrameAt(1000000), 2);
        QCOMPARE(s.NextDeadline(450), std::int64_t{500});
        PlaybackSchedule still({100}, 0);
        still.Start(0);
        QCOMPARE(still.FrameAt(12345), 0);
        QCOMPARE(still.NextDeadline(0), std::int64_t{-1});
    }

    void PauseStepAndResume()
    {
        PlaybackSchedule s({100, 50, 200}, 2);
        s.Start(0);
        s.Pause(420); // second play, frame 0
        QVERIFY(s.Paused());
        QCOMPARE(s.FrameAt(5000), 0);
        QCOMPARE(s.NextDeadline(5000), std::int64_t{-1});
        s.Step(-1);
        QCOMPARE(s.FrameAt(5000), 2);
        s.Step(2);
        QCOMPARE(s.FrameAt(5000), 1);
        s.Resume(10000); // frame 1 starts its whole delay now
        QCOMPARE(s.FrameAt(10000), 1);
        QCOMPARE(s.NextDeadline(10000), std::int64_t{10050});
        QCOMPARE(s.FrameAt(10050), 2);
        // Still the second play: its end is the last frame for good.
        QCOMPARE(s.NextDeadline(10100), std::int64_t{-1});
        QCOMPARE(s.FrameAt(20000), 2);
    }
};

QTEST_APPLESS_MAIN(PlaybackScheduleTest)
#include "tst_playback_schedule.moc"
