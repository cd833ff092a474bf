// Sorting in the window: Delete moves the shown picture's file to the trash
// and shows the next one, Shift+Delete asks before deleting for good, R and
// L turn (a JPEG file losslessly, other files in the view only), Ctrl+Z
// undoes, and keys typed into an edit box stay there. A fresh trash in a
// temporary folder for each test; questions and messages go through the hooks.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sys/stat.h>

#include "AppHooks.h"
#include "DecodeAhead.h"
#include "FileActions.h"
#include "FolderWalk.h"
#include "Formats.h"
#include "PictureIO.h"
#include "QuarterTurn.h"
#include "SDIAppForm.h"
#include "State.h"
#include "TestPictures.h"
#include "WindowTestSupport.h"

class FileActionsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp;
    QStringList messages, questions, openAnswers;
    QList<bool> answers;

    TSDIAppForm* F() { return SDIAppForm; }
    QString Path(const QString& name) { return tmp->filePath("pics/" + name); }
    QString Trash(const QString& rest) { return tmp->filePath("data/Trash/" + rest); }
    QByteArray Bytes(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString Write(const char* name, int w, int type, int h = 30)
    {
        SavePicture(Pattern(w, h), Path(name), type);
        return Path(name);
    }
    void Open(const QString& path)
    {
        openAnswers << path;
        F()->FileOpen1->trigger();
        SETTLE(); // the open ends on the worker, then its picture is shown
    }
    void Press(int key, Qt::KeyboardModifiers mods = {})
    {
        if (!F()->isActiveWindow()) {
            F()->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(F()));
        }
        QWidget* to = QApplication::focusWidget();
        QTest::keyClick(to ? to : F(), static_cast<Qt::Key>(key), mods);
        // What the key started (an open, a redraw) has ended.
        QVERIFY(WaitSettled());
    }
    void Settle() { QTRY_VERIFY(F()->Actions()->Idle() && WindowSettled()); }
    QString Caption(const char* name, int w, int h = 30) { return FileCaption(name, w, h); }

private slots:
    void initTestCase()
    {
        Hooks.message = [this](const QString& t) { messages << t; };
        Hooks.ask = [this](QWidget*, const QString& t) {
            questions << t;
            return answers.isEmpty() ? false : answers.takeFirst();
        };
        Hooks.openFile = [this](QWidget*, const QString&, const QString&) {
            return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
        };
    }
    void init()
    {
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir(tmp->path()).mkpath("pics"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(tmp->filePath("data")));
        messages.clear();
        questions.clear();
        answers.clear();
        QVERIFY(StartWindow());
    }
    void cleanup() { ShutDown(); }

    // Delete: to the home trash with its info, the next picture shown (the
    // previous one at the end, an empty window when none is left); Ctrl+Z
    // brings each back, most recent first, bytes and time as they were.
    void trashAndUndo()
    {
        Write("a.png", 40, PicPng);
        Write("b.png", 41, PicPng);
        Write("c.png", 42, PicPng);
        const QByteArray b = Bytes(Path("b.png"));
        struct stat before {};
        QCOMPARE(stat(QFile::encodeName(Path("b.png")).constData(), &before), 0);
        Open(Path("b.png"));
        QCOMPARE(F()->windowTitle(), Caption("b.png", 41));

        Press(Qt::Key_Delete);
        Settle();
        QCOMPARE(F()->windowTitle(), Caption("c.png", 42));
        QVERIFY(!QFile::exists(Path("b.png")));
        QCOMPARE(Bytes(Trash("files/b.png")), b);
        const QString info = QString::fromUtf8(Bytes(Trash("info/b.png.trashinfo")));
        QVERIFY2(info.startsWith("[Trash Info]\nPath=" + QFile::encodeName(Path("b.png")) + "\nDeletionDate="),
                 qPrintable(info));
        Press(Qt::Key_Delete); // the last one: the previous is shown
        Settle();
        QCOMPARE(F()->windowTitle(), Caption("a.png", 40));
        QCOMPARE(F()->Actions()->UndoSteps(), 2);

        Press(Qt::Key_Z, Qt::ControlModifier);
        Settle();
        QCOMPARE(F()->windowTitle(), Caption("c.png", 42));
        QVERIFY(QFile::exists(Path("c.png")));
        Press(Qt::Key_Z, Qt::ControlModifier);
        Settle();
        QCOMPARE(F()->windowTitle(), Caption("b.png", 41));
        QCOMPARE(Bytes(Path("b.png")), b);
        struct stat after {};
        QCOMPARE(stat(QFile::encodeName(Path("b.png")).constData(), &after), 0);
        QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        QVERIFY(QDir(Trash("info")).isEmpty());
        // Nothing more to undo: said so, nothing changes.
        Press(Qt::Key_Z, Qt::ControlModifier);
        Settle();
        QCOMPARE(F()->Walk()->NoteText(), QString::fromUtf8(FileActions::NothingToUndoNote));
        QVERIFY(messages.isEmpty());

        // The only picture left goes: an empty window.
        QVERIFY(QFile::remove(Path("a.png")) && QFile::remove(Path("c.png")));
        Press(Qt::Key_Delete);
        Settle();
        QVERIFY(bmp0->Empty());
        QCOMPARE(F()->windowTitle(), StartCaption(QString()));
        QVERIFY(F()->Image1->Picture().Empty());
        // Undo while another file has taken the name: asked, never overwritten.
        Write("b.png", 50, PicPng);
        answers << true;
        Press(Qt::Key_Z, Qt::ControlModifier);
        Settle();
        QCOMPARE(questions.size(), 1);
        QVERIFY2(questions[0].contains("b (2).png"), qPrintable(questions[0]));
        QCOMPARE(Bytes(Path("b (2).png")), b);
        QCOMPARE(*bmp0, DecodePictureFile(QFile::encodeName(Path("b (2).png")), PicPng));
        QCOMPARE(DecodePictureFile(QFile::encodeName(Path("b.png")), PicPng).Width(), 50);
    }

    // Shift+Delete asks, No by default; only Yes deletes. Where no trash can
    // take the file, the same question.
    void deleteForGood()
    {
        Write("a.png", 40, PicPng);
        Write("b.png", 41, PicPng);
        Open(Path("a.png"));
        Press(Qt::Key_Delete, Qt::ShiftModifier);
        Settle();
        QCOMPARE(questions, QStringList{QString::fromUtf8(FileActions::DeleteQuestion)});
        QVERIFY(QFile::exists(Path("a.png")));
        QCOMPARE(F()->windowTitle(), Caption("a.png", 40));
        answers << true;
        Press(Qt::Key_Delete, Qt::ShiftModifier);
        Settle();
        QVERIFY(!QFile::exists(Path("a.png")));
        QCOMPARE(F()->windowTitle(), Caption("b.png", 41));
        QVERIFY(!QDir(Trash("files")).exists() || QDir(Trash("files")).isEmpty());

        // A trash that cannot be made (its place is a file): asked, kept on No.
        QFile blocker(tmp->filePath("blocked"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        qputenv("XDG_DATA_HOME", QFile::encodeName(tmp->filePath("blocked")));
        questions.clear();
        Press(Qt::Key_Delete);
        Settle();
        QCOMPARE(questions.size(), 1);
        QVERIFY(questions[0].startsWith(QString::fromUtf8(FileActions::NoTrashQuestion)));
        QVERIFY(questions[0].endsWith(QString::fromUtf8(FileActions::DeleteQuestion)));
        QVERIFY(QFile::exists(Path("b.png")));
        QCOMPARE(F()->windowTitle(), Caption("b.png", 41));
    }

    // R and L: the view turns exactly; a JPEG file is turned without
    // recompression and Ctrl+Z gives its bytes back; a PNG keeps its file.
    void turns()
    {
        const QString jpg = Write("p.jpg", 64, PicJpg, 48);
        const QByteArray original = Bytes(jpg);
        Open(jpg);
        const Bitmap24 shown = *bmp0;
        Press(Qt::Key_R);
        Settle();
        QVERIFY(*bmp0 == QuarterTurned(shown, 1));
        QCOMPARE(F()->windowTitle(), Caption("p.jpg", 48, 64));
        const QByteArray turned = Bytes(jpg);
        QVERIFY(turned != original);
        QCOMPARE(DecodePictureFile(QFile::encodeName(jpg), PicJpg).Width(), 48);
        Press(Qt::Key_L);
        Press(Qt::Key_L);
        Settle();
        QVERIFY(*bmp0 == QuarterTurned(shown, -1));
        Press(Qt::Key_Z, Qt::ControlModifier);
        Press(Qt::Key_Z, Qt::ControlModifier);
        Settle();
        QVERIFY(*bmp0 == QuarterTurned(shown, 1));
        QCOMPARE(Bytes(jpg), turned);
        Press(Qt::Key_Z, Qt::ControlModifier);
        Settle();
        QCOMPARE(Bytes(jpg), original);
        QVERIFY(*bmp0 == shown);
        QVERIFY(messages.isEmpty());

        const QString png = Write("q.png", 40, PicPng);
        const QByteArray pngBytes = Bytes(png);
        Open(png);
        Press(Qt::Key_R);
        Settle();
        QVERIFY(*bmp0 == QuarterTurned(Pattern(40, 30), 1));
        QCOMPARE(F()->Walk()->NoteText(), QString::fromUtf8(FileActions::ViewOnlyNote));
        QCOMPARE(Bytes(png), pngBytes);
        Press(Qt::Key_Z, Qt::ControlModifier);
        Settle();
        QVERIFY(*bmp0 == Pattern(40, 30));

        // Written behind our back after it was shown: nothing written, said so.
        Open(jpg);
        QFile::remove(jpg);
        QFile::copy(png, jpg);
        const QByteArray other = Bytes(jpg);
        Press(Qt::Key_R);
        Settle();
        QCOMPARE(messages, QStringList{QString::fromUtf8(FileActions::ChangedMessage)});
        QCOMPARE(Bytes(jpg), other);
    }

    // A turn keeps the neighbours decoded ahead; a picture turned in the
    // view only is not kept as its file's picture: back at it, the file's
    // own orientation shows.
    void turnKeepsNeighboursAhead()
    {
        Write("a.png", 40, PicPng);
        Write("b.png", 41, PicPng);
        Write("c.png", 42, PicPng);
        Open(Path("b.png"));
        DecodeAhead& ahead = F()->Walk()->Ahead();
        QTRY_VERIFY(F()->Walk()->AheadIdle() && ahead.Holds(QFile::encodeName(Path("a.png"))) &&
                    ahead.Holds(QFile::encodeName(Path("c.png"))));
        Press(Qt::Key_R);
        Settle();
        QVERIFY(*bmp0 == QuarterTurned(Pattern(41, 30), 1));
        QVERIFY(ahead.Holds(QFile::encodeName(Path("a.png"))) && ahead.Holds(QFile::encodeName(Path("c.png"))));
        const int fromAhead = F()->Walk()->StepsFromAhead();
        Press(Qt::Key_PageDown);
        QTRY_COMPARE(F()->windowTitle(), Caption("c.png", 42));
        QCOMPARE(F()->Walk()->StepsFromAhead(), fromAhead + 1);
        Press(Qt::Key_PageUp);
        QTRY_COMPARE(F()->windowTitle(), Caption("b.png", 41));
        QVERIFY(*bmp0 == Pattern(41, 30));
    }

    // Keys typed into an edit box are its own.
    void editBoxKeepsItsKeys()
    {
        Write("a.png", 40, PicPng);
        Open(Path("a.png"));
        QLineEdit* edit = F()->Edit_S1;
        edit->setEnabled(true);
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        QTest::keyClicks(edit, "rl");
        QCOMPARE(edit->text(), QStringLiteral("rl"));
        QTest::keyClick(edit, Qt::Key_Home);
        QTest::keyClick(edit, Qt::Key_Delete);
        QCOMPARE(edit->text(), QStringLiteral("l"));
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(edit->text(), QStringLiteral("rl"));
        Settle();
        QVERIFY(*bmp0 == Pattern(40, 30));
        QVERIFY(QFile::exists(Path("a.png")));
        QCOMPARE(F()->Actions()->UndoSteps(), 0);
        QVERIFY(questions.isEmpty());
    }
};

int main(int argc, char** argv) { return RunWindowTests<FileActionsTest>(argc, argv); }

#include "tst_file_actions.moc"
