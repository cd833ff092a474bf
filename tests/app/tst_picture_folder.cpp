// The pictures of a folder the walk goes through: which names, their order,
// and where each step leads while the folder changes.
#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PictureFolder.h"
#include "PictureOrder.h"

using Names = std::vector<QByteArray>;
// Lets the list be a column of QTest's data tables, which addColumn<Names> and QFETCH in order()
// rely on.
Q_DECLARE_METATYPE(Names)

namespace {

// Empty pieces are dropped, so an empty string gives no names at all, not one empty name. The
// steps rows need this: with an empty "removed" cell, one empty name would make steps() call
// unlink on the folder itself.
Names Split(const char* list)
{
    Names out;
    for (const QByteArray& n : QByteArray(list).split('|'))
        if (!n.isEmpty()) out.push_back(n);
    return out;
}

// Turns a list into one string, so that a single comparison checks both the names and their order.
// The bytes are not converted, which keeps names that are not UTF-8 distinct.
QByteArray Join(const Names& names)
{
    QByteArray out;
    for (const QByteArray& n : names) out += (out.isEmpty() ? "" : "|") + n;
    return out;
}

// Makes an empty file, or empties the one already there. A failed QVERIFY2 returns only from this
// helper: the failure is recorded, but the calling test runs on.
void Touch(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY2(fd >= 0, path.constData());
    ::close(fd);
}

} // namespace

// Each test works on real files in a temporary folder of its own. Names stay bytes down to the
// system calls, and a path is Root(), which ends in a slash, with the name appended.
class TestPictureFolder : public QObject {
    Q_OBJECT

    QByteArray Root(const QTemporaryDir& dir) { return QFile::encodeName(dir.path()) + '/'; }

private slots:
    void order_data()
    {
        QTest::addColumn<Names>("given");
        QTest::addColumn<Names>("expected");
        // 02 counts as 2, so p02b.jpg ties with p2.jpg up to the number and what follows it
        // decides; both come before p10.jpg, which plain byte order would put ahead of p2.jpg.
        QTest::newRow("digits by value") << Split("p10.jpg|p2.jpg|p1.jpg|p02b.jpg") << Split("p1.jpg|p2.jpg|p02b.jpg|p10.jpg");
        // By bytes the capitals would lead: A.gif, P3.jpg, b.png, p10.jpg, p2.jpg.
        QTest::newRow("case ignored") << Split("P3.jpg|p10.jpg|p2.jpg|b.png|A.gif") << Split("A.gif|b.png|p2.jpg|P3.jpg|p10.jpg");
        QTest::newRow("equal but for case: by bytes") << Split("img.jpg|IMG.JPG|Img.jpg") << Split("IMG.JPG|Img.jpg|img.jpg");
        QTest::newRow("japanese with numbers") << Split("写真10.jpg|写真2.jpg|写真1.jpg|a.jpg")
                                               << Split("a.jpg|写真1.jpg|写真2.jpg|写真10.jpg");
        // Both read as U+FFFD: the collation cannot tell them apart, the bytes can.
        QTest::newRow("not UTF-8") << Names{"\xff.jpg", "\xfe.jpg", "b.jpg"} << Names{"b.jpg", "\xfe.jpg", "\xff.jpg"};
    }
    void order()
    {
        QFETCH(Names, given);
        QFETCH(Names, expected);
        // Sort works in place, so each of the two locales starts from a fresh copy of the unsorted
        // names.
        Names sorted = given;
        PictureOrder(QLocale(QLocale::Japanese, QLocale::Japan)).Sort(sorted);
        QCOMPARE(Join(sorted), Join(expected));
        // The same order whatever the locale for these names.
        sorted = given;
        PictureOrder(QLocale::c()).Sort(sorted);
        QCOMPARE(Join(sorted), Join(expected));
    }

    // Regular files with an extension the open action takes, nothing hidden,
    // nothing below.
    void listing()
    {
        QTemporaryDir dir;
        const QByteArray root = Root(dir);
        // The extension counts in either case, and only the last one does: x.jpg.bak is left out.
        for (const char* n : {"b.jpg", "a.PNG", "c.Tif", "d.gif", "e.bmp", ".hidden.jpg", "notes.txt", "photo.jpeg",
                              "scan.TIFF", "x.jpg.bak", "noext", "\xff-odd.png"})
            Touch(root + n);
        // A folder and a pipe with picture extensions: the name alone must not get them listed.
        QVERIFY(::mkdir(root + "folder.jpg", 0755) == 0);
        Touch(root + "folder.jpg/inner.jpg");
        QVERIFY(::mkfifo(root + "pipe.png", 0644) == 0);
        // Links are judged by what they lead to: link.jpg reaches a regular file and is listed,
        // dangling.jpg reaches nothing and is not.
        QVERIFY(::symlink("b.jpg", root + "link.jpg") == 0);
        QVERIFY(::symlink("gone.jpg", root + "dangling.jpg") == 0);

        PictureFolder folder;
        folder.Follow(root + "b.jpg");
        QCOMPARE(Join(folder.Names()), QByteArray("a.PNG|b.jpg|c.Tif|d.gif|e.bmp|link.jpg|photo.jpeg|scan.TIFF|\xff-odd.png"));
    }

    // Each row: the folder, the position, what changes before the step, the
    // step, and where it leads ("" for nothing: an end).
    void steps_data()
    {
        QTest::addColumn<QByteArray>("files");
        QTest::addColumn<QByteArray>("current");
        QTest::addColumn<QByteArray>("removed");
        QTest::addColumn<QByteArray>("added");
        QTest::addColumn<int>("step");
        QTest::addColumn<QByteArray>("target");
        // The table carries the step as an int; steps() casts it back to the enum.
        const int next = int(PictureFolder::Step::Next), prev = int(PictureFolder::Step::Previous),
                  first = int(PictureFolder::Step::First), last = int(PictureFolder::Step::Last);
        // The order by number is a1, a2, a10. By bytes a10 would come before a2, and the "next"
        // row would find an end instead of a10.jpg.
        const QByteArray abc = "a1.jpg|a2.jpg|a10.jpg";
        QTest::newRow("next") << abc << QByteArray("a2.jpg") << QByteArray() << QByteArray() << next << QByteArray("a10.jpg");
        QTest::newRow("previous") << abc << QByteArray("a2.jpg") << QByteArray() << QByteArray() << prev << QByteArray("a1.jpg");
        QTest::newRow("next at the last") << abc << QByteArray("a10.jpg") << QByteArray() << QByteArray() << next << QByteArray();
        QTest::newRow("previous at the first") << abc << QByteArray("a1.jpg") << QByteArray() << QByteArray() << prev << QByteArray();
        QTest::newRow("first") << abc << QByteArray("a10.jpg") << QByteArray() << QByteArray() << first << QByteArray("a1.jpg");
        // Already being there counts as an end: the step gives nothing, not the current picture
        // again.
        QTest::newRow("first at the first") << abc << QByteArray("a1.jpg") << QByteArray() << QByteArray() << first << QByteArray();
        QTest::newRow("last") << abc << QByteArray("a1.jpg") << QByteArray() << QByteArray() << last << QByteArray("a10.jpg");
        QTest::newRow("last at the last") << abc << QByteArray("a10.jpg") << QByteArray() << QByteArray() << last << QByteArray();
        QTest::newRow("alone in its folder") << QByteArray("only.png") << QByteArray("only.png") << QByteArray() << QByteArray() << next << QByteArray();
        // The place in the order outlives the file: with a2 gone, next is the first name sorting
        // after it, a10, and previous the last one before it, a1.
        QTest::newRow("current deleted: next") << abc << QByteArray("a2.jpg") << QByteArray("a2.jpg") << QByteArray() << next << QByteArray("a10.jpg");
        QTest::newRow("current deleted: previous") << abc << QByteArray("a2.jpg") << QByteArray("a2.jpg") << QByteArray() << prev << QByteArray("a1.jpg");
        QTest::newRow("current deleted: first") << abc << QByteArray("a1.jpg") << QByteArray("a1.jpg") << QByteArray() << first << QByteArray("a2.jpg");
        QTest::newRow("neighbour deleted") << abc << QByteArray("a1.jpg") << QByteArray("a2.jpg") << QByteArray() << next << QByteArray("a10.jpg");
        QTest::newRow("added next to it") << abc << QByteArray("a2.jpg") << QByteArray() << QByteArray("a3.jpg") << next << QByteArray("a3.jpg");
        QTest::newRow("added past the last") << abc << QByteArray("a10.jpg") << QByteArray() << QByteArray("b.png") << next << QByteArray("b.png");
        // The old neighbour is gone and a5 sorts between a2 and where a10 was, so the step must
        // come from the folder as it is now.
        QTest::newRow("renamed over the gap") << abc << QByteArray("a2.jpg") << QByteArray("a10.jpg") << QByteArray("a5.jpg") << next << QByteArray("a5.jpg");
        QTest::newRow("everything deleted") << abc << QByteArray("a2.jpg") << abc << QByteArray() << first << QByteArray();
    }
    void steps()
    {
        QFETCH(QByteArray, files);
        QFETCH(QByteArray, current);
        QFETCH(QByteArray, removed);
        QFETCH(QByteArray, added);
        QFETCH(int, step);
        QFETCH(QByteArray, target);
        QTemporaryDir dir;
        const QByteArray root = Root(dir);
        for (const QByteArray& n : Split(files)) Touch(root + n);
        PictureFolder folder;
        folder.Follow(root + current);
        // Asking for the names here makes sure that a listing exists which the changes below put
        // out of date.
        QVERIFY(!folder.Names().empty()); // listed before the change
        for (const QByteArray& n : Split(removed)) QVERIFY(::unlink(root + n) == 0);
        for (const QByteArray& n : Split(added)) Touch(root + n);
        const std::optional<QByteArray> to = folder.Target(PictureFolder::Step(step));
        // No target and an empty cell both compare as an empty array. The root is added only to a
        // real name, or an end would be expected to lead to the folder's own path.
        QCOMPARE(to.value_or(QByteArray()), target.isEmpty() ? QByteArray() : root + target);
    }

    // A change the folder's own time does not show (the same tick) is still
    // seen: a listing made just after a change is not trusted.
    void change_within_one_tick()
    {
        QTemporaryDir dir;
        const QByteArray root = Root(dir);
        Touch(root + "a.jpg");
        Touch(root + "c.jpg");
        PictureFolder folder;
        folder.Follow(root + "a.jpg");
        // This step leaves a listing of a.jpg and c.jpg behind, the one that must not be reused
        // below.
        QCOMPARE(folder.Target(PictureFolder::Step::Next).value_or(""), root + "c.jpg");
        // Taken before b.jpg is added, as adding a file moves the folder's modification time.
        struct stat before {};
        QVERIFY(::stat(root, &before) == 0);
        Touch(root + "b.jpg");
        // Put the folder's time back as if both changes fell in one tick.
        const timespec times[2] = {before.st_atim, before.st_mtim};
        QVERIFY(::utimensat(AT_FDCWD, root, times, 0) == 0);
        // Judged by the modification time alone, the folder looks unchanged, and the old listing
        // would lead to c.jpg again.
        QCOMPARE(folder.Target(PictureFolder::Step::Next).value_or(""), root + "b.jpg");
    }

    void neighbours_and_leaving()
    {
        QTemporaryDir dir;
        const QByteArray root = Root(dir);
        for (const char* n : {"1.png", "2.png", "3.png"}) Touch(root + n);
        PictureFolder folder;
        // Before the first Follow there is no position, so a step leads nowhere.
        QVERIFY(!folder.Target(PictureFolder::Step::Next));
        // A relative name is taken from the working folder.
        QVERIFY(QDir::setCurrent(dir.path()));
        folder.Follow("2.png");
        // The paths come back absolute though a relative name was followed, the next picture ahead
        // of the previous one.
        QCOMPARE(Join(folder.Neighbours()), root + "3.png|" + root + "1.png");
        folder.Leave();
        QVERIFY(!folder.Active());
        QVERIFY(!folder.Target(PictureFolder::Step::Next));
        QVERIFY(folder.Neighbours().empty());
        // The working folder belongs to the whole process, so it is moved away before dir goes out
        // of scope and deletes the folder.
        QDir::setCurrent(QDir::tempPath());
    }
};

// Runs with a core application only, so the test needs no display.
QTEST_GUILESS_MAIN(TestPictureFolder)
#include "tst_picture_folder.moc"
