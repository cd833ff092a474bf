// Pictures decoded ahead of the walk: the right contents, only while the file
// is unchanged, within the budget, and no work left behind for pictures passed.
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <time.h>

#include "DecodeAhead.h"
#include "FileTick.h"
#include "Formats.h"
#include "PictureIO.h"

namespace {

void WritePng(const QByteArray& path, int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    image.setPixel(0, 0, qRgb(1, 2, 3)); // not one colour only
    QVERIFY(image.save(QFile::decodeName(path), "PNG"));
}

Bitmap24 Decoded(const QByteArray& path) { return DecodePictureFile(path, PicPng); }

// Waits until nothing is decoding and the condition holds.
#define WAIT_IDLE(ahead) QTRY_VERIFY_WITH_TIMEOUT((ahead).Idle(), 30000)

} // namespace

class TestDecodeAhead : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QByteArray Path(const char* name) { return QFile::encodeName(dir_.path()) + '/' + name; }

private slots:
    void budget_rule_data()
    {
        QTest::addColumn<qint64>("physical");
        QTest::addColumn<qint64>("budget");
        const qint64 mib = 1 << 20;
        QTest::newRow("2 GiB: a quarter") << 2048 * mib << 512 * mib;
        QTest::newRow("4 GiB: the cap") << 4096 * mib << 1024 * mib;
        QTest::newRow("64 GiB: the cap") << 65536 * mib << 1024 * mib;
        QTest::newRow("unknown") << qint64(0) << qint64(0);
    }
    void budget_rule()
    {
        QFETCH(qint64, physical);
        QFETCH(qint64, budget);
        QCOMPARE(DecodeAheadBudget(physical), budget);
    }

    void neighbours_decoded_and_taken()
    {
        const QByteArray a = Path("a.png"), b = Path("b.png");
        WritePng(a, 40, 30, qRgb(200, 10, 10));
        WritePng(b, 30, 40, qRgb(10, 200, 10));
        DecodeAhead ahead(1 << 30);
        ahead.Want({b, a});
        QTRY_VERIFY_WITH_TIMEOUT(ahead.Holds(a) && ahead.Holds(b), 30000);
        QCOMPARE(ahead.HeldBytes(), qint64(2 * 40 * 30 * 3));
        const PictureSnapshot got = ahead.Take(b);
        QVERIFY(got);
        QVERIFY(*got == Decoded(b));
        QVERIFY(!ahead.Take(b)); // taken once
        // The picture that was shown, kept while it is wanted.
        ahead.Keep(b, *StampOfFile(b), std::make_shared<const Bitmap24>(Decoded(b)));
        QVERIFY(ahead.Holds(b));
        ahead.Want({a});
        QVERIFY(!ahead.Holds(b));
    }

    // A file changed after its picture was decoded ahead: the old picture is
    // never handed out, and the new contents are decoded.
    void rewritten_neighbour_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("other size") << "size";
        QTest::newRow("same size, other time") << "time";
        QTest::newRow("same size and time") << "kept-time";
        QTest::newRow("replaced by another file") << "rename";
    }
    void rewritten_neighbour()
    {
        QFETCH(QString, how);
        const QByteArray p = Path("n.png"), other = Path("other.png");
        WritePng(p, 20, 20, qRgb(0, 0, 255));
        DecodeAhead ahead(1 << 30);
        ahead.Want({p});
        QTRY_VERIFY_WITH_TIMEOUT(ahead.Holds(p), 30000);
        struct stat old {};
        QVERIFY(::stat(p, &old) == 0);
        QVERIFY(WaitForNextFileTick(p));
        if (how == "size") {
            WritePng(p, 21, 20, qRgb(255, 0, 0));
        } else if (how == "rename") {
            WritePng(other, 20, 20, qRgb(255, 0, 0));
            QVERIFY(::rename(other, p) == 0);
        } else {
            WritePng(p, 20, 20, qRgb(255, 0, 0));
            struct stat now {};
            QVERIFY(::stat(p, &now) == 0);
            QCOMPARE(now.st_size, old.st_size);
            const timespec times[2] = {old.st_atim, how == "time" ? timespec{old.st_mtim.tv_sec + 1, 0} : old.st_mtim};
            QVERIFY(::utimensat(AT_FDCWD, p, times, 0) == 0);
        }
        QVERIFY(!ahead.Take(p));
        // Wished again: the new contents.
        ahead.Want({p});
        QTRY_VERIFY_WITH_TIMEOUT(ahead.Holds(p), 30000);
        QVERIFY(*ahead.Take(p) == Decoded(p));
        // And the same when the change comes before the step's own check.
        ahead.Want({p});
        QTRY_VERIFY_WITH_TIMEOUT(ahead.Holds(p), 30000);
        QVERIFY(WaitForNextFileTick(p));
        WritePng(p, 22, 20, qRgb(0, 255, 0));
        ahead.Want({p});
        QTRY_VERIFY_WITH_TIMEOUT(ahead.Holds(p), 30000);
        QVERIFY(*ahead.Take(p) == Decoded(p));
    }

    // 100×100 pictures are 30000 bytes; the budget counts the one shown.
    void budget_data()
    {
        QTest::addColumn<qint64>("shown");
        QTest::addColumn<QString>("held");
        QTest::newRow("room for both") << qint64(30000) << "small1 small2";
        QTest::newRow("room for one") << qint64(50000) << "small1";
        QTest::newRow("room for none") << qint64(80000) << "";
        QTest::newRow("shown alone over it") << qint64(200000) << "";
    }
    void budget()
    {
        QFETCH(qint64, shown);
        QFETCH(QString, held);
        const QByteArray s1 = Path("small1.png"), s2 = Path("small2.png");
        WritePng(s1, 100, 100, qRgb(1, 1, 1));
        WritePng(s2, 100, 100, qRgb(2, 2, 2));
        DecodeAhead ahead(100000);
        ahead.SetShown(shown);
        ahead.Want({s1, s2});
        WAIT_IDLE(ahead);
        QCOMPARE(ahead.Holds(s1), held.contains("small1"));
        QCOMPARE(ahead.Holds(s2), held.contains("small2"));
        QVERIFY(ahead.HeldBytes() + shown <= 100000 || ahead.HeldBytes() == 0);
    }

    // A neighbour over the budget is left out, the next one still decoded; a
    // smaller picture shown makes room, a larger one evicts the least wanted.
    void budget_follows_the_shown_picture()
    {
        const QByteArray big = Path("big.png"), s1 = Path("small1.png"), s2 = Path("small2.png");
        WritePng(big, 200, 100, qRgb(3, 3, 3)); // 60000
        WritePng(s1, 100, 100, qRgb(1, 1, 1));
        WritePng(s2, 100, 100, qRgb(2, 2, 2));
        DecodeAhead ahead(100000);
        ahead.SetShown(50000);
        ahead.Want({big, s1});
        WAIT_IDLE(ahead);
        QVERIFY(!ahead.Holds(big));
        QVERIFY(ahead.Holds(s1));
        ahead.SetShown(10000);
        ahead.Want({big, s1});
        WAIT_IDLE(ahead);
        QVERIFY(ahead.Holds(big) && ahead.Holds(s1));
        ahead.SetShown(40000);
        QVERIFY(ahead.Holds(big) && !ahead.Holds(s1)); // s1 is wanted less
        QVERIFY(ahead.HeldBytes() + 40000 <= 100000);
    }

    // Passed pictures: their decode stops, nothing of theirs is kept, and a
    // burst of wishes leaves no queue behind.
    void latest_wish_wins()
    {
        std::mutex m;
        std::set<QByteArray> completed, stopped;
        // Each decode takes long unless stopped.
        DecodeAhead ahead(1 << 30, [&](const QByteArray& path, Progress& progress) {
            for (int i = 0; i < 400; ++i) {
                if (!progress.Step(i, 400)) {
                    std::lock_guard<std::mutex> lock(m);
                    stopped.insert(path);
                    throw PictureCancelled();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::lock_guard<std::mutex> lock(m);
            completed.insert(path);
            return Bitmap24(1, 1);
        });
        const auto name = [this](int i) { return Path(QByteArray::number(i).constData()); };
        for (int i = 0; i <= 101; ++i) QFile(QFile::decodeName(name(i))).open(QIODevice::WriteOnly);
        // Key repeat over 100 pictures: each step wishes for its neighbours.
        for (int i = 1; i <= 100; ++i) {
            ahead.Want({name(i + 1), name(i - 1)});
            if (i % 10 == 0) QTest::qWait(5);
        }
        WAIT_IDLE(ahead);
        QTRY_VERIFY_WITH_TIMEOUT(ahead.Holds(name(101)) && ahead.Holds(name(99)), 30000);
        std::lock_guard<std::mutex> lock(m);
        QCOMPARE(completed, (std::set<QByteArray>{name(101), name(99)}));
    }

    // A step to the picture being decoded waits for that decode, and a cancel
    // stops the wait at once.
    void awaitingTheDecodeUnderWay()
    {
        const QByteArray a = Path("a.png");
        WritePng(a, 10, 10, qRgb(5, 5, 5));
        std::atomic<int> calls{0}, started{0};
        std::atomic<bool> release{false};
        DecodeAhead ahead(1 << 30, [&](const QByteArray& path, Progress& progress) {
            ++calls;
            ++started;
            while (!release.load())
                if (!progress.Step(0, 0)) throw PictureCancelled();
            return DecodePictureFile(path, PicPng, &progress);
        });
        ahead.Want({a});
        QTRY_COMPARE_WITH_TIMEOUT(started.load(), 1, 30000);
        QVERIFY(ahead.Decoding(a));
        QVERIFY(!ahead.Take(a));
        QVERIFY(!ahead.Await(a, [] { return false; })); // cancelled
        std::thread later([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            release.store(true);
        });
        QVERIFY(ahead.Await(a, [] { return true; }));
        later.join();
        const PictureSnapshot got = ahead.Take(a);
        QVERIFY(got && *got == Decoded(a));
        QCOMPARE(calls.load(), 1);
    }

    // A file that cannot be decoded is not tried again until it changes.
    void damaged_neighbour()
    {
        const QByteArray bad = Path("bad.png");
        WritePng(bad, 50, 50, qRgb(9, 9, 9));
        QFile f(QFile::decodeName(bad));
        QVERIFY(f.resize(60)); // cut short
        int decodes = 0;
        DecodeAhead ahead(1 << 30);
        ahead.onDecoded = [&](const QByteArray&) { ++decodes; };
        ahead.Want({bad});
        QTRY_COMPARE_WITH_TIMEOUT(decodes, 1, 30000);
        QVERIFY(!ahead.Holds(bad));
        QVERIFY(!ahead.Take(bad));
        ahead.Want({bad});
        QTest::qWait(50);
        QVERIFY(ahead.Idle());
        QCOMPARE(decodes, 1);
        QVERIFY(WaitForNextFileTick(bad));
        WritePng(bad, 50, 50, qRgb(9, 9, 9));
        ahead.Want({bad});
        QTRY_VERIFY_WITH_TIMEOUT(ahead.Holds(bad), 30000);
    }
};

QTEST_GUILESS_MAIN(TestDecodeAhead)
#include "tst_decode_ahead.moc"
