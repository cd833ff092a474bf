// Walking a folder in the window: the keys and mouse buttons, each step as an
// open, the ends, failures, a folder that changes, pictures decoded ahead and
// key repeat. 1920x1080 offscreen screen; message boxes go through the hooks.
#include <QProgressDialog>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <tuple>

#include "AppHooks.h"
#include "FileTick.h"
#include "FolderWalk.h"
#include "Formats.h"
#include "ImgDisp.h"
#include "LongWork.h"
#include "PictureIO.h"
#include "Render.h"
#include "SDIAppForm.h"
#include "State.h"
#include "TestPictures.h"
#include "WindowTestSupport.h"

namespace {

struct Pic {
    const char* name;
    int w;
    int type;
};
// Sizes tell the pictures apart in the caption.
const Pic kFolder[] = {{"p1.png", 40, PicPng}, {"P2.gif", 41, PicGif}, {"p10.bmp", 42, PicBmp},
                       {"q.jpg", 43, PicJpg},  {"z.tif", 44, PicTif}};

} // namespace

class WalkTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp;
    QStringList messages;
    QStringList openAnswers;
    QString dialogStart;

    TSDIAppForm* F() { return SDIAppForm; }
    FolderWalk& W() { return *F()->Walk(); }
    QString Path(const QString& name) { return tmp->filePath(name); }

    QString Write(const char* name, int w, int type, int h = 30)
    {
        SavePicture(Pattern(w, h), Path(name), type);
        return Path(name);
    }
    void WriteFolder()
    {
        for (const Pic& p : kFolder) Write(p.name, p.w, p.type);
        // Not pictures of the walk.
        Write(".hidden.png", 50, PicPng);
        QFile(Path("notes.txt")).open(QIODevice::WriteOnly);
        QDir(tmp->path()).mkdir("sub.png");
    }
    void Open(const QString& path)
    {
        openAnswers << path;
        F()->FileOpen1->trigger();
        SETTLE();
    }
    QString Caption(const QString& name, int w, int h = 30) { return FileCaption(name, w, h); }

    // A key as the user presses it: to the focused control of the active window.
    void Press(Qt::Key key)
    {
        if (!F()->isActiveWindow()) {
            F()->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(F()));
        }
        QWidget* to = QApplication::focusWidget();
        QTest::keyClick(to ? to : F(), key);
        SETTLE();
    }

    // Until nothing is being decoded ahead.
    void Settle() { QTRY_VERIFY_WITH_TIMEOUT(W().AheadIdle(), 30000); }

private slots:
    void initTestCase()
    {
        Hooks.message = [this](const QString& t) { messages << t; };
        Hooks.openFile = [this](QWidget*, const QString&, const QString& start) {
            dialogStart = start;
            return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
        };
    }
    void init()
    {
        tmp = std::make_unique<QTemporaryDir>();
        messages.clear();
        openAnswers.clear();
        QVERIFY(StartWindow());
    }
    void cleanup()
    {
        LongWork::SetWorkerGate(nullptr);
        LongWork::SetWorkerStep(nullptr);
        LongWork::SetDialogDelay(500);
        ShutDown();
    }

    // Each row: keys (and mouse buttons) from p1.png, the picture after each,
    // "=" for an end where nothing changes.
    void steps_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("shown");
        QTest::newRow("PageDown, Space") << "PgDn Space" << "P2.gif p10.bmp";
        QTest::newRow("End, PageUp, BackSpace") << "End PgUp BkSp" << "z.tif q.jpg p10.bmp";
        QTest::newRow("End, Home") << "End Home" << "z.tif p1.png";
        QTest::newRow("past the last") << "End PgDn Space End" << "z.tif = = =";
        QTest::newRow("before the first") << "PgUp BkSp Home" << "= = =";
        QTest::newRow("mouse forward and back") << "Fwd Fwd Back" << "P2.gif p10.bmp P2.gif";
    }
    void steps()
    {
        QFETCH(QString, keys);
        QFETCH(QString, shown);
        WriteFolder();
        Open(Path("p1.png"));
        QString current = "p1.png";
        const QStringList k = keys.split(' '), s = shown.split(' ');
        for (int i = 0; i < k.size(); ++i) {
            // A view changed in every way, which each step starts afresh.
            F()->Button_P->click();
            F()->Image1MouseDown(nullptr, Qt::LeftButton, {}, 10, 10);
            F()->Image1MouseUp(nullptr, Qt::LeftButton, {}, 20, 30);
            F()->Button_YP->click();
            F()->Button_EP->click();
            SETTLE();
            const auto state = std::make_tuple(ratio, dX, dY, CoefY, CoefE);
            if (k[i] == "Fwd" || k[i] == "Back")
                QTest::mouseClick(F()->Image1, k[i] == "Fwd" ? Qt::ForwardButton : Qt::BackButton, {}, QPoint(5, 5));
            else
                Press(k[i] == "PgDn" ? Qt::Key_PageDown : k[i] == "Space" ? Qt::Key_Space
                    : k[i] == "PgUp" ? Qt::Key_PageUp : k[i] == "BkSp" ? Qt::Key_Backspace
                    : k[i] == "Home" ? Qt::Key_Home : Qt::Key_End);
            SETTLE();
            if (s[i] == "=") {
                QCOMPARE(std::make_tuple(ratio, dX, dY, CoefY, CoefE), state);
                QVERIFY(W().NoteShown());
                const bool forward = k[i] == "PgDn" || k[i] == "Space" || k[i] == "End";
                QCOMPARE(W().NoteText(), QString::fromUtf8(forward ? FolderWalk::LastNote : FolderWalk::FirstNote));
            } else {
                current = s[i];
                QVERIFY(!W().NoteShown());
            }
            const Pic& p = *std::find_if(std::begin(kFolder), std::end(kFolder),
                                         [&](const Pic& x) { return current == x.name; });
            QCOMPARE(F()->windowTitle(), Caption(current, p.w));
            QVERIFY(messages.isEmpty());
            if (s[i] == "=") continue;
            // As an open of that file: fresh state, labels, sizes, the picture.
            QCOMPARE(std::make_tuple(ratio, dX, dY, CoefY, CoefE), std::make_tuple(100, 0, 0, 0.0, 1.0));
            QCOMPARE(QStringList({F()->Label_P->text(), F()->Label_X->text(), F()->Label_Y->text(),
                                  F()->Label_YC->text(), F()->Label_EC->text(), F()->Edit_W->text()}),
                     QStringList({" 100%", " X:", " Y:", " 0.0", " 1", QString::number(p.w)}));
            QVERIFY(*bmp0 == DecodePictureFile(QFile::encodeName(Path(current)), p.type));
            Bitmap24 view;
            RenderView(*bmp0, p.w, 30, CurrentViewSettings(), view);
            QVERIFY(F()->Image1->Picture() == view);
            QCOMPARE(F()->OpenDialogFileName, Path(current));
        }
        // The next dialog starts at the picture shown; the note goes by itself.
        F()->FileOpen1->trigger();
        SETTLE();
        QCOMPARE(dialogStart, Path(current));
        QTRY_VERIFY_WITH_TIMEOUT(!W().NoteShown(), 10000);
    }

    // A folder that cannot be listed, its files readable: one message says
    // so, the picture stays, and the walk keys say nothing more.
    void unreadableFolder()
    {
        Write("a.png", 40, PicPng);
        Write("b.png", 41, PicPng);
        Open(Path("a.png"));
        QCOMPARE(F()->windowTitle(), Caption("a.png", 40));
        const QByteArray folder = QFile::encodeName(tmp->path());
        // Root lists any folder: the walk runs as nobody, who may pass
        // through it (mode 711) but not list it. The owner loses listing
        // with 311.
        const bool root = ::geteuid() == 0;
        QVERIFY(::chmod(folder.constData(), root ? 0711 : 0311) == 0);
        struct Back {
            const QByteArray& folder;
            bool root;
            ~Back()
            {
                if (root) (void)::seteuid(0);
                ::chmod(folder.constData(), 0700);
            }
        } back{folder, root};
        if (root && ::seteuid(65534) != 0) QSKIP("cannot become nobody");
        const QString said = QStringLiteral("フォルダーの中を読み取れないため、前後の画像に移れません。\n%1/\n"
                                            "アクセスが許可されていません。")
                                 .arg(tmp->path());
        for (Qt::Key key : {Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_End, Qt::Key_PageDown}) {
            Press(key);
            QCOMPARE(messages, QStringList({said}));
            QVERIFY(!W().NoteShown());
            QCOMPARE(F()->windowTitle(), Caption("a.png", 40));
        }
    }

    // A picture that cannot be opened: its message, the previous picture
    // stays, and the next key goes past it, both ways.
    void damagedPictureInTheMiddle()
    {
        Write("a.png", 40, PicPng);
        Write("b.png", 41, PicPng);
        Write("c.png", 42, PicPng);
        QFile bad(Path("b.png"));
        QVERIFY(bad.resize(100));
        Open(Path("a.png"));
        Settle();
        Press(Qt::Key_PageDown);
        SETTLE();
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains("b.png"), qPrintable(messages[0]));
        QCOMPARE(F()->windowTitle(), Caption("a.png", 40));
        QVERIFY(*bmp0 == Pattern(40, 30));
        Press(Qt::Key_PageDown);
        SETTLE();
        QCOMPARE(F()->windowTitle(), Caption("c.png", 42));
        Press(Qt::Key_PageUp);
        SETTLE();
        QCOMPARE(messages.size(), 2);
        QCOMPARE(F()->windowTitle(), Caption("c.png", 42));
        Press(Qt::Key_PageUp);
        SETTLE();
        QCOMPARE(F()->windowTitle(), Caption("a.png", 40));
    }

    // The folder changes under the walk: the current picture deleted, one
    // added beside it, a neighbour rewritten after it was decoded ahead.
    void folderChanges()
    {
        Write("a.png", 40, PicPng);
        Write("b.png", 41, PicPng);
        Write("d.png", 43, PicPng);
        Open(Path("b.png"));
        QVERIFY(QFile::remove(Path("b.png")));
        Press(Qt::Key_PageUp);
        SETTLE();
        QCOMPARE(F()->windowTitle(), Caption("a.png", 40));
        Write("c.png", 42, PicPng);
        Press(Qt::Key_PageDown);
        SETTLE();
        QCOMPARE(F()->windowTitle(), Caption("c.png", 42));
        Settle();
        const QByteArray d = QFile::encodeName(Path("d.png"));
        QVERIFY(W().Ahead().Holds(d));
        QVERIFY(WaitForNextFileTick(QFile::encodeName(Path("d.png"))));
        Write("d.png", 43, PicPng, 31); // new content
        Press(Qt::Key_PageDown);
        SETTLE();
        QCOMPARE(F()->windowTitle(), Caption("d.png", 43, 31));
        QVERIFY(*bmp0 == Pattern(43, 31));
        QVERIFY(messages.isEmpty());
    }

    // A neighbour decoded ahead comes in without a decode; the picture left
    // is kept as the neighbour behind.
    void decodedAheadNeighbour()
    {
        Write("a.png", 400, PicPng, 300);
        Write("b.png", 401, PicPng, 300);
        Open(Path("a.png"));
        Settle();
        QVERIFY(W().Ahead().Holds(QFile::encodeName(Path("b.png"))));
        Press(Qt::Key_PageDown);
        SETTLE();
        QCOMPARE(W().StepsFromAhead(), 1);
        QCOMPARE(F()->windowTitle(), Caption("b.png", 401, 300));
        QVERIFY(W().Ahead().Holds(QFile::encodeName(Path("a.png"))));
        Press(Qt::Key_PageUp);
        SETTLE();
        QCOMPARE(W().StepsFromAhead(), 2);
        QVERIFY(*bmp0 == Pattern(400, 300));
    }

    // A key held down: presses that come while a step is at work move on
    // from it, and the pictures passed are never decoded; the one under the
    // key at the end is shown after one decode.
    void keyRepeatPassesPictures()
    {
        for (int i = 1; i <= 30; ++i) Write(qPrintable(QString("r%1.png").arg(i)), 30 + i, PicPng);
        Open(Path("r1.png"));
        QSemaphore go;
        int pressed = 0;
        std::atomic<int> works{0};
        LongWork::SetWorkerGate([&] {
            ++works;
            go.acquire();
        });
        QTimer burst;
        connect(&burst, &QTimer::timeout, this, [&] {
            QTest::keyClick(F(), Qt::Key_PageDown);
            if (++pressed == 20) {
                burst.stop();
                go.release(100);
            }
        });
        burst.start(0);
        Press(Qt::Key_PageDown);
        SETTLE();
        QCOMPARE(pressed, 20);
        QCOMPARE(F()->windowTitle(), Caption("r22.png", 52));
        // The first step's work, then the last picture's decode and view.
        QVERIFY2(works <= 3, qPrintable(QString::number(works)));
        QVERIFY(messages.isEmpty());
        Press(Qt::Key_PageDown);
        SETTLE();
        QCOMPARE(F()->windowTitle(), Caption("r23.png", 53));
    }

    // PageDown while a large picture still opens, its first view already
    // up: each press is a step from that picture, whose decode is passed.
    void stepsWhileAPictureOpens_data()
    {
        QTest::addColumn<int>("presses");
        QTest::addColumn<QString>("lands");
        QTest::addColumn<bool>("dialog");
        QTest::newRow("once") << 1 << "b1.png" << false;
        QTest::newRow("three times") << 3 << "b3.png" << false;
        QTest::newRow("progress dialog up") << 2 << "b2.png" << true;
    }
    void stepsWhileAPictureOpens()
    {
        QFETCH(int, presses);
        QFETCH(QString, lands);
        QFETCH(bool, dialog);
        Write("b0.png", 2000, PicPng, 3000);
        for (int i = 1; i <= 4; ++i) Write(qPrintable(QString("b%1.png").arg(i)), 30 + i, PicPng);
        Open(Path("b4.png"));
        // The decode stops half way, once the first view is drawn, until the presses are in.
        QSemaphore held;
        std::atomic<bool> holding{false};
        LongWork::SetWorkerStep([&](std::int64_t done, std::int64_t total) {
            if (total > 0 && done * 2 >= total && !holding.exchange(true)) held.acquire();
        });
        const int before = F()->FirstViewsAhead();
        QString shownWhilePressed;
        QTimer watch;
        int dialogs = 0;
        LongWork::SetDialogShown([&](QProgressDialog&) { ++dialogs; });
        connect(&watch, &QTimer::timeout, this, [&] {
            if (!holding || F()->FirstViewsAhead() == before || (dialog && dialogs == 0)) return;
            watch.stop();
            shownWhilePressed = F()->windowTitle();
            // As the desktop delivers them, through the window: a dialog
            // that blocked the window or took the keyboard would lose them.
            for (int k = 0; k < presses; ++k) QTest::keyClick(F()->windowHandle(), Qt::Key_PageDown);
            held.release();
        });
        watch.start(5);
        LongWork::SetDialogDelay(dialog ? 0 : kWaitMs);
        if (!F()->isActiveWindow()) {
            F()->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(F()));
        }
        openAnswers << Path("b0.png");
        F()->FileOpen1->trigger();
        QTRY_VERIFY(!watch.isActive());
        SETTLE();
        LongWork::SetWorkerStep(nullptr);
        LongWork::SetDialogShown(nullptr);
        LongWork::SetDialogDelay(500);
        QCOMPARE(shownWhilePressed, Caption("b0.png", 2000, 3000));
        QTRY_COMPARE(F()->windowTitle(), Caption(lands, 30 + lands.mid(1, 1).toInt()));
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
    }

    // Clipin leaves the folder; an open comes back to one.
    void clipinLeavesTheFolder()
    {
        Write("a.png", 40, PicPng);
        Write("b.png", 41, PicPng);
        Open(Path("a.png"));
        QGuiApplication::clipboard()->setImage(ImageFromBitmap(Pattern(20, 10)));
        F()->Clipin->trigger();
        SETTLE();
        const QString clip = F()->windowTitle();
        QCOMPARE(clip, ClipboardCaption(20, 10));
        for (Qt::Key k : {Qt::Key_PageDown, Qt::Key_End, Qt::Key_PageUp}) Press(k);
        QTest::mouseClick(F()->Image1, Qt::ForwardButton, {}, QPoint(5, 5));
        SETTLE();
        QCOMPARE(F()->windowTitle(), clip);
        QVERIFY(!W().NoteShown());
        Open(Path("a.png"));
        Press(Qt::Key_PageDown);
        SETTLE();
        QCOMPARE(F()->windowTitle(), Caption("b.png", 41));
    }

    // Keys typed into an edit box stay there.
    void editBoxKeepsItsKeys()
    {
        Write("a.png", 40, PicPng);
        Write("b.png", 41, PicPng);
        Open(Path("a.png"));
        F()->Edit_S1->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(F()->Edit_S1));
        for (Qt::Key k : {Qt::Key_PageDown, Qt::Key_Space, Qt::Key_End, Qt::Key_Space, Qt::Key_Backspace})
            QTest::keyClick(F()->Edit_S1, k);
        QCOMPARE(F()->Edit_S1->text(), QStringLiteral(" "));
        QCOMPARE(F()->windowTitle(), Caption("a.png", 40));
    }
};

int main(int argc, char** argv) { return RunWindowTests<WalkTest>(argc, argv); }

#include "tst_walk.moc"
