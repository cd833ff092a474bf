// The facts panel (I) in the window: its lines, hiding it with I and Esc,
// saving and the view untouched under it, and following the folder walk.
// 1920x1080 offscreen screen; dialogs and message boxes go through the hooks.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "AppHooks.h"
#include "ExifFixture.h"
#include "FolderWalk.h"
#include "Formats.h"
#include "InfoPanel.h"
#include "PictureIO.h"
#include "SDIAppForm.h"
#include "State.h"
#include "TestPictures.h"
#include "WindowTestSupport.h"

class InfoTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp;
    QStringList messages;
    QStringList answers; // of the open and save dialogs

    TSDIAppForm* F() { return SDIAppForm; }
    InfoPanel& P() { return *F()->Info(); }
    QString Path(const QString& name) { return tmp->filePath(name); }

    QByteArray Write(const QString& name, const QByteArray& bytes)
    {
        QFile f(Path(name));
        if (!f.open(QIODevice::WriteOnly)) return {};
        f.write(bytes);
        return bytes;
    }
    QByteArray Read(const QString& name)
    {
        QFile f(Path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void Open(const QString& name)
    {
        answers << Path(name);
        F()->FileOpen1->trigger();
        SETTLE(); // the open ends on the worker, then its picture is shown
    }
    void Press(Qt::Key key)
    {
        if (!F()->isActiveWindow()) {
            F()->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(F()));
        }
        QWidget* to = QApplication::focusWidget();
        QTest::keyClick(to ? to : F(), key);
        // What the key started (an open, a redraw) has ended.
        QVERIFY(WaitSettled());
    }
    // Until the panel shows the facts of the picture followed.
    void Settle() { QTRY_VERIFY(WindowSettled() && !P().Reading()); }

private slots:
    void initTestCase()
    {
        Hooks.message = [this](const QString& t) { messages << t; };
        const auto dialog = [this](QWidget*, const QString&, const QString&) {
            return answers.isEmpty() ? QString() : answers.takeFirst();
        };
        Hooks.openFile = dialog;
        Hooks.saveFile = dialog;
    }
    void init()
    {
        tmp = std::make_unique<QTemporaryDir>();
        messages.clear();
        answers.clear();
        QVERIFY(StartWindow());
    }
    void cleanup() { ShutDown(); }

    void cameraFactsShownAndHidden()
    {
        const QByteArray jpeg = Write("camera.jpg", MakeJpeg(MakeExif({}), true));
        Open("camera.jpg");
        QVERIFY(!P().isVisible());
        Press(Qt::Key_I);
        QVERIFY(P().isVisible());
        Settle();
        QCOMPARE(P().Lines(), QStringList({"ファイル名: camera.jpg", "形式: JPEG", "大きさ: 16x8",
                                           QStringLiteral("ファイルサイズ: %1 バイト").arg(jpeg.size()),
                                           "ビット深度: 8 ビット", "色空間: sRGB built-in",
                                           "撮影日時: 2024-05-01 12:34:56", "カメラ: PELMORA AMBER 1",
                                           "レンズ: 50mm F1.8", "露出時間: 1/250 s", "絞り: f/2.8", "ISO感度: 200",
                                           "焦点距離: 50 mm", "位置: 35.681200, 139.767156"}));
        // Over the view, at its top-left corner.
        QCOMPARE(P().parentWidget(), F()->Image1);
        QVERIFY(P().geometry().topLeft().x() < 20 && P().geometry().topLeft().y() < 20);
        Press(Qt::Key_I);
        QVERIFY(!P().isVisible());
        // Esc hides it as well, and is free again after.
        Press(Qt::Key_I);
        QVERIFY(P().isVisible());
        Press(Qt::Key_Escape);
        QVERIFY(!P().isVisible());
        QVERIFY(!F()->isFullScreen());
        QVERIFY(messages.isEmpty());
    }

    // In full screen Esc hides the panel first, then leaves full screen.
    void escapeInFullScreen()
    {
        SavePicture(Pattern(40, 30), Path("a.png"), PicPng);
        Open("a.png");
        F()->FullScreenExecute(F());
        QTRY_VERIFY(F()->isFullScreen());
        Press(Qt::Key_I);
        QVERIFY(P().isVisible());
        Press(Qt::Key_Escape);
        QVERIFY(!P().isVisible());
        QVERIFY(F()->isFullScreen());
        Press(Qt::Key_Escape);
        QTRY_VERIFY(!F()->isFullScreen());
    }

    // A picture without metadata: no camera lines. Texts from the file are
    // shown as text: a name with markup stays as written.
    void bareFactsAndMarkupAsText()
    {
        SavePicture(Pattern(40, 30), Path("<i>bare<i>.png"), PicPng);
        Open("<i>bare<i>.png");
        Press(Qt::Key_I);
        Settle();
        const QStringList lines = P().Lines();
        QCOMPARE(lines.mid(0, 3), QStringList({"ファイル名: <i>bare<i>.png", "形式: PNG", "大きさ: 40x30"}));
        for (const QString& l : lines) QVERIFY2(!l.startsWith("撮影日時") && !l.startsWith("カメラ"), qPrintable(l));
        QVERIFY(P().text().contains("&lt;i&gt;bare"));
    }

    // Saving and the view itself know nothing of the panel.
    void saveUnchangedUnderThePanel()
    {
        Write("camera.jpg", MakeJpeg(MakeExif({}), true));
        Open("camera.jpg");
        const Bitmap24 view = F()->Image1->Picture();
        answers << Path("without.bmp");
        F()->FileSave1->trigger();
        SETTLE();
        Press(Qt::Key_I);
        Settle();
        QVERIFY(P().isVisible());
        QVERIFY(F()->Image1->Picture() == view);
        answers << Path("with.bmp");
        F()->FileSave1->trigger();
        SETTLE(); // the save writes on the worker
        QVERIFY(P().isVisible());
        QVERIFY(!Read("with.bmp").isEmpty());
        QCOMPARE(Read("with.bmp"), Read("without.bmp"));
        QVERIFY(messages.isEmpty());
    }

    // The panel stays up through the walk and shows each picture's facts.
    void followsTheWalk()
    {
        SavePicture(Pattern(40, 30), Path("a.png"), PicPng);
        SavePicture(Pattern(41, 30), Path("b.png"), PicPng);
        Open("a.png");
        Press(Qt::Key_I);
        Settle();
        QCOMPARE(P().Lines().value(0), "ファイル名: a.png");
        Press(Qt::Key_PageDown);
        QVERIFY(P().isVisible());
        Settle();
        QCOMPARE(P().Lines().mid(0, 3), QStringList({"ファイル名: b.png", "形式: PNG", "大きさ: 41x30"}));
        // Hidden, it follows too, and shows the picture of the moment.
        Press(Qt::Key_I);
        Press(Qt::Key_PageUp);
        Press(Qt::Key_I);
        Settle();
        QCOMPARE(P().Lines().value(0), "ファイル名: a.png");
        // A picture from the clipboard has no file.
        QImage image(20, 10, QImage::Format_RGB32);
        image.fill(Qt::red);
        QGuiApplication::clipboard()->setImage(image);
        F()->Clipin->trigger();
        QTRY_COMPARE(P().Lines(), QStringList({"形式: クリップボード", "大きさ: 20x10"}));
        QVERIFY(messages.isEmpty());
    }
};

int main(int argc, char** argv) { return RunWindowTests<InfoTest>(argc, argv); }

#include "tst_info.moc"
