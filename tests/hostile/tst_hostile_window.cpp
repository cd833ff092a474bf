// The window against hostile input: files that must be refused, clipboard
// contents that are huge, malformed or not pictures, and drags far beyond
// the picture at the smallest and largest ratios. Runs on the offscreen
// platform; message boxes and dialogs go through the hooks.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QDir>
#include <climits>
#include <memory>
#include <new>
#include <sys/stat.h>

#include "AppHooks.h"
#include "Formats.h"
#include "HostileFiles.h"
#include "Methods.h"
#include "PictureIO.h"
#include "SDIAppForm.h"
#include "Startup.h"
#include "State.h"
#include "UserCoefFile.h"
#include "WindowTestSupport.h"

Q_DECLARE_METATYPE(std::shared_ptr<QMimeData>)

class HostileWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp;
    QStringList messages;
    QStringList openAnswers;
    QStringList saveAnswers;

    TSDIAppForm* F() { return SDIAppForm; }

    void Open(const QString& path)
    {
        openAnswers << path;
        F()->FileOpen1->trigger();
        SETTLE();
    }

    // Everything a handler may change, as text, so a failure names what moved.
    QString Snapshot()
    {
        if (!WaitSettled()) return QStringLiteral("(work still running)");
        F()->WaitForStatistics(); // computed after the first view
        const Bitmap24& shown = F()->Image1->Picture();
        auto hash = [](const Bitmap24& b) { return qHash(QByteArrayView(b.Bits(), qsizetype(b.ByteSize()))); };
        return QStringLiteral("ratio=%1 d=%2,%3 coef=%4,%5 stats=%6,%7 bmp0=%8x%9/%10 shown=%11x%12/%13 ")
                   .arg(ratio).arg(dX).arg(dY).arg(CoefY).arg(CoefE).arg(AveY).arg(SigmaY)
                   .arg(bmp0->Width()).arg(bmp0->Height()).arg(hash(*bmp0))
                   .arg(shown.Width()).arg(shown.Height()).arg(hash(shown)) +
               QStringList({F()->windowTitle(), F()->Label_P->text(), F()->Label_X->text(), F()->Label_Y->text(),
                            F()->Edit_W->text(), F()->Edit_H->text(), F()->Label_YC->text(), F()->Label_EC->text(),
                            QString::number(F()->Image1->width()), QString::number(F()->Image1->height()),
                            QString::number(F()->frameGeometry().width()),
                            QString::number(F()->frameGeometry().height())})
                   .join('|');
    }

    // A picture on screen with a view that differs from a fresh one in every
    // respect: ratio, offsets, brightness, edge, read-outs.
    void ShowSomething()
    {
        const QString path = tmp->filePath("good.png");
        SavePicture(Pattern(300, 200), path, PicPng);
        Open(path);
        F()->ImgInc->trigger();
        SETTLE();
        F()->Image1MouseDown(nullptr, Qt::LeftButton, {}, 10, 10);
        F()->Image1MouseUp(nullptr, Qt::LeftButton, {}, 31, 42);
        F()->Image1MouseDown(nullptr, Qt::LeftButton, {}, 5, 6);
        F()->Button_YP->click();
        SETTLE();
        F()->Button_EP->click();
        SETTLE();
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
    }

    // Every pixel of the view is the background.
    bool AllGrey()
    {
        if (!WaitSettled()) return false;
        const Bitmap24& v = F()->Image1->Picture();
        for (std::size_t i = 0; i < v.ByteSize(); ++i)
            if (v.Bits()[i] != 128) return false;
        return !v.Empty();
    }

private slots:
    void initTestCase()
    {
        Hooks.message = [this](const QString& t) { messages << t; };
        Hooks.openFile = [this](QWidget*, const QString&, const QString&) {
            return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
        };
        Hooks.saveFile = [this](QWidget*, const QString&, const QString&) {
            return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
        };
        Hooks.showModal = [](QDialog&) { return 0; };
    }

    void init()
    {
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
        messages.clear();
        openAnswers.clear();
        saveAnswers.clear();
        QVERIFY(StartWindow());
    }

    void cleanup() { ShutDown(); }

    // Each file: one message that names it, and the state as it was.
    void openRefusesHostileFiles()
    {
        ShowSomething();
        const QString before = Snapshot();
        for (const HostileFile& f : HostileFiles()) {
            const QString path = tmp->filePath(f.name);
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(f.bytes);
            out.close();
            messages.clear();
            Open(path);
            QVERIFY2(messages.size() == 1, qPrintable(f.name + ": " + messages.join('\n')));
            QVERIFY2(messages[0].contains(f.name), qPrintable(messages[0]));
            if (f.says) QVERIFY2(messages[0].contains(QString::fromUtf8(f.says)), qPrintable(messages[0]));
            QCOMPARE(Snapshot(), before);
        }
    }

    void clipinRefusesHostileContents_data()
    {
        QTest::addColumn<std::shared_ptr<QMimeData>>("data");
        QTest::addColumn<QString>("says");
        auto row = [](const char* name, const char* says, auto fill) {
            auto d = std::make_shared<QMimeData>();
            fill(*d);
            QTest::newRow(name) << d << QString::fromUtf8(says);
        };
        const QString noPicture = QString::fromUtf8(NoClipboardPictureMessage);
        row("nothing", NoClipboardPictureMessage, [](QMimeData&) {});
        row("text", NoClipboardPictureMessage, [](QMimeData& d) { d.setText("not a picture"); });
        row("32 MB of text", NoClipboardPictureMessage,
            [](QMimeData& d) { d.setText(QString(32 * 1024 * 1024, QLatin1Char('x'))); });
        row("html with an image tag", NoClipboardPictureMessage,
            [](QMimeData& d) { d.setHtml("<img src=\"file:///etc/passwd.png\">"); });
        row("file list", NoClipboardPictureMessage,
            [](QMimeData& d) { d.setUrls({QUrl::fromLocalFile("/tmp/picture.png")}); });
        row("unknown picture type", NoClipboardPictureMessage,
            [](QMimeData& d) { d.setData("image/x-unknown", EncodePicture(Pattern(4, 4), PicPng)); });
        row("malformed PNG", "image/png", [](QMimeData& d) { d.setData("image/png", "\x89PNG\r\n\x1a\n garbage"); });
        row("PNG of 100000x100000", TooLargeText,
            [](QMimeData& d) { d.setData("image/png", PngOfSize(100000, 100000)); });
        row("truncated BMP", "image/bmp",
            [](QMimeData& d) { d.setData("image/bmp", EncodePicture(Pattern(64, 64), PicBmp).left(40)); });
        row("30 MB of noise as JPEG", "image/jpeg", [](QMimeData& d) {
            QByteArray b(30 * 1024 * 1024, '\0');
            for (qsizetype i = 0; i < b.size(); ++i) b[i] = char(i * 2654435761u >> 13);
            d.setData("image/jpeg", b);
        });
        row("image 70000 wide", TooLargeText, [](QMimeData& d) { d.setImageData(QImage(70000, 1, QImage::Format_Mono)); });
        row("image of 200000001 pixels", TooLargeText,
            [](QMimeData& d) { d.setImageData(QImage(20001, 10000, QImage::Format_Mono)); });
        row("empty image", NoClipboardPictureMessage, [](QMimeData& d) { d.setImageData(QImage()); });
        row("damaged, then text", "image/gif", [](QMimeData& d) {
            d.setData("image/gif", "GIF89a\xff\xff\xff\xff");
            d.setText("text");
        });
    }
    void clipinRefusesHostileContents()
    {
        QFETCH(std::shared_ptr<QMimeData>, data);
        QFETCH(QString, says);
        ShowSomething();
        const QString before = Snapshot();
        // The clipboard takes ownership: give it a copy.
        auto* copy = new QMimeData;
        for (const QString& f : data->formats()) copy->setData(f, data->data(f));
        if (data->hasImage()) copy->setImageData(data->imageData());
        QGuiApplication::clipboard()->setMimeData(copy);
        F()->Clipin->trigger();
        SETTLE();
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains(says), qPrintable(messages[0]));
        QCOMPARE(Snapshot(), before);
    }

    // Special files where the window reads or writes a file: saving onto a
    // FIFO (or a link to one) is refused and leaves it a FIFO; a FIFO or a
    // folder as the coefficient file is missing, at once, not a frozen
    // window. Out of memory anywhere in a handler is said as such.
    void specialFilesAndShortMemory()
    {
        ShowSomething();
        const QString before = Snapshot();
        const QByteArray fifo = QFile::encodeName(tmp->filePath("fifo.png"));
        QCOMPARE(mkfifo(fifo.constData(), 0644), 0);
        QVERIFY(QFile::link(tmp->filePath("fifo.png"), tmp->filePath("link.png")));
        for (const char* name : {"fifo.png", "link.png"}) {
            messages.clear();
            saveAnswers << tmp->filePath(name);
            F()->FileSave1->trigger();
            SETTLE();
            QCOMPARE(messages.size(), 1);
            QVERIFY2(messages[0].contains(QStringLiteral("通常のファイルではありません")), qPrintable(messages[0]));
            struct stat st {};
            QCOMPARE(lstat(fifo.constData(), &st), 0);
            QVERIFY(S_ISFIFO(st.st_mode));
        }
        QCOMPARE(Snapshot(), before);

        const std::string savedPath = UserCoefPath;
        const std::string savedZoom = ZoomMethod;
        QDir(tmp->path()).mkdir("coef.dir");
        for (const char* name : {"fifo.png", "coef.dir"}) {
            messages.clear();
            UserCoefPath = tmp->filePath(name).toStdString();
            ZoomMethod = UserZoomMethod;
            F()->Rst->trigger();
            SETTLE();
            QCOMPARE(messages, QStringList(QString::fromStdString(UserCoefPath + "がありません。")));
        }
        UserCoefPath = savedPath;
        ZoomMethod = savedZoom;

        messages.clear();
        RunHandler([] { throw std::bad_alloc(); });
        QCOMPARE(messages, QStringList(QString::fromUtf8(OutOfMemoryMessage)));
    }

    // Drags far beyond the picture, again and again, at the smallest and the
    // largest ratio: the offsets stop at the ends of int and come back from
    // there; every view is rendered and is background.
    void dragsAtTheExtremes_data()
    {
        QTest::addColumn<int>("r");
        QTest::newRow("1%") << 1;
        QTest::newRow("10000%") << 10000;
    }
    void dragsAtTheExtremes()
    {
        QFETCH(int, r);
        ShowSomething();
        F()->Org->trigger();
        SETTLE();
        ratio = r; // as the zoom steps leave it at either end
        F()->ImgResize();
        const int W = F()->Image1->width(), H = F()->Image1->height();
        auto drag = [&](int x0, int y0, int x1, int y1) {
            F()->Image1MouseDown(nullptr, Qt::LeftButton, {}, x0, y0);
            F()->Image1MouseUp(nullptr, Qt::LeftButton, {}, x1, y1);
        };
        // Across the whole control, down and to the right, again and again.
        for (int k = 0; k < 20; ++k) drag(0, 0, W - 1, H - 1);
        const long long stepX = static_cast<long long>(W - 1) * 100 / r;
        SETTLE();
        QCOMPARE(dX, int(20 * stepX));
        // Then from one end of int to the other, from near the end of the
        // offsets (each drag renders; reaching it by drags alone would take 51
        // of them at 10000 %).
        dX = dY = INT_MAX - 5;
        for (int k = 0; k < 3; ++k) drag(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
        QCOMPARE(std::make_pair(dX, dY), std::make_pair(INT_MAX, INT_MAX));
        QVERIFY(AllGrey());
        F()->Image1MouseDown(nullptr, Qt::LeftButton, {}, W - 1, 0);
        QCOMPARE(F()->Label_X->text(), " X:" + QString::number((W - 1) * 100LL / r - INT_MAX));
        F()->Image1MouseUp(nullptr, Qt::LeftButton, {}, 0, 0); // one step back from the end
        QCOMPARE(dX, int(INT_MAX - stepX));
        dX = dY = INT_MIN + 5;
        for (int k = 0; k < 3; ++k) drag(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
        QCOMPARE(std::make_pair(dX, dY), std::make_pair(INT_MIN, INT_MIN));
        QVERIFY(AllGrey());
        F()->Image1MouseDown(nullptr, Qt::LeftButton, {}, W - 1, H - 1);
        QCOMPARE(F()->Label_X->text(), QStringLiteral(" X:2147483647")); // the read-out saturates too
        F()->Image1MouseUp(nullptr, Qt::LeftButton, {}, W - 1, H - 1);
        // Zoom, adjust and redraw at the far corner.
        F()->ImgDec->trigger();
        SETTLE();
        F()->ImgInc->trigger();
        SETTLE();
        F()->Button_YM->click();
        SETTLE();
        F()->Button_EM->click();
        SETTLE();
        QCOMPARE(std::make_pair(dX, dY), std::make_pair(INT_MIN, INT_MIN));
        QVERIFY(AllGrey());
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
        // Back home, the picture is there again.
        F()->Org->trigger();
        SETTLE();
        QVERIFY(!AllGrey());
    }
};

int main(int argc, char** argv) { return RunWindowTests<HostileWindowTest>(argc, argv); }

#include "tst_hostile_window.moc"
