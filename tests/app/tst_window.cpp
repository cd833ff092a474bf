// The main window and the About box, driven through their actions, buttons
// and mouse events on a 1920x1080 offscreen screen. Dialogs and message boxes
// go through the hooks, so nothing blocks.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QSemaphore>
#include <QTimer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <sys/stat.h>
#include <cmath>
#include <cstring>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <webp/encode.h>

#include "AboutBox.h"
#include "AppHooks.h"
#include "EventGate.h"
#include "ImgDisp.h"
#include "LongWork.h"
#include <cstdio>
#include <functional>
#include <memory>
#include <tuple>

#include "AboutBox.h"
#include "AppHooks.h"
#include "CommandLine.h"
#include "Formats.h"
#include "ImgDisp.h"
#include "PictureIO.h"
#include "Render.h"
#include "SDIAppForm.h"
#include "Startup.h"
#include "State.h"
#include "TestPictures.h"
#include "Version.h"
#include "ViewMath.h"
#include "WindowTestSupport.h"

namespace {

// Returns the mean absolute difference per byte, so a tolerance of 1.5 means 1.5 grey levels per
// channel on average. Lossy formats are compared through this, exact ones with operator==.
double MeanDiff(const Bitmap24& a, const Bitmap24& b)
{
    // Pictures of different sizes cannot be compared byte by byte; the huge result fails every
    // tolerance in these tests and keeps the loop inside both buffers.
    if (a.Width() != b.Width() || a.Height() != b.Height()) return 1e9;
    double sum = 0;
    for (std::size_t i = 0; i < a.ByteSize(); ++i) sum += std::abs(a.Bits()[i] - b.Bits()[i]);
    // An empty picture has no bytes to average and gives 0, which avoids a division by zero.
    return a.ByteSize() ? sum / a.ByteSize() : 0;
}

// Gives "1720x880". releaseSizing() compares this form with the two size boxes joined by an x, so
// the separator has to stay as it is.
QString Size(QSize s) { return QStringLiteral("%1x%2").arg(s.width()).arg(s.height()); }

} // namespace

// Records the window's size when it is first shown.
struct FirstShow : QObject {
    // Starts as an invalid QSize, which isEmpty() reports as empty; that is how the filter knows
    // that no show has been seen yet.
    QSize size;
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // A later show finds the size filled in and leaves it alone. Returning false below lets
        // the event go on to the window, which needs it.
        if (e->type() == QEvent::Show && size.isEmpty()) size = static_cast<QWidget*>(watched)->size();
        return false;
    }
};

// Qt Test runs init(), one data row of one test and cleanup() in turn, so a row starts with a new
// window and an empty folder. The view state (ratio, offsets, coefficients, statistics) lives in
// globals that outlast the window, so Start() and StartWith() reset it by hand. Dialog answers are
// queued in the lists below before an action is triggered, and message boxes end up in messages.
class WindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp; // a fresh folder for every test
    // Filled by the message hook in order of appearance. Start() and StartWith() empty it, so
    // tests compare the whole list and thereby also notice a message too many.
    QStringList messages;
    QStringList openAnswers; // what the open dialog returns, one per call
    // Taken from the front, one per save dialog. An empty queue or an empty string stands for a
    // cancelled dialog.
    QStringList saveAnswers;
    // Start() does not clear this list, so a test that compares it as a whole clears it first.
    QStringList saveStarts; // where each save dialog started
    // Counted by the showModal hook and set back to 0 by Start().
    int modalShown = 0;
    // Window title and four label texts of the About box, joined with a vertical bar in the order
    // in which the hook looks them up; aboutBox() splits them by that order.
    QString aboutTexts;
    // Frame included, measured while the box is really shown, because its place is settled by
    // showing it.
    QRect aboutPlace;
    // Holds references to locals of the test that sets it, so that test has to empty it again
    // before it returns.
    std::function<void()> resized_; // after each resize of the window, while set

    // Sees the main window's events only between installEventFilter(this) and
    // removeEventFilter(this) in cutShortAfterTheFirstView(). Events are passed on to the base
    // class, so the window behaves as it does without the filter.
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Resize && resized_) resized_();
        return QObject::eventFilter(watched, e);
    }

    // Reads the global pointer afresh on each call. Some tests shut the program down and start it
    // again halfway, so a stored pointer would outlive its window.
    TSDIAppForm* F() { return SDIAppForm; }
    QString Path(const QString& name) { return tmp->filePath(name); }
    QString Dir() { return tmp->path(); }
    // The size with the window frame, which is what the expected window sizes in the tables mean.
    // F()->size() leaves the frame out.
    QSize Outer() { return F()->frameGeometry().size(); }

    // A picture file of the pattern, written by the program's own encoders.
    // The pattern with noise in its low bits, lossless: a file large enough
    // to be fed to the decoder in several steps.
    static QByteArray NoisyWebp(int w, int h)
    {
        Bitmap24 b = Pattern(w, h);
        // A fixed seed gives the same noise, and so the same file, on every run.
        std::uint32_t seed = 7;
        for (int y = 0; y < h; ++y)
            for (std::size_t x = 0; x < b.Stride(); ++x) {
                // Unsigned arithmetic wraps modulo 2 to the 32nd, which is well defined, so the
                // sequence does not depend on the platform.
                seed = seed * 1664525u + 1013904223u;
                // The shift leaves the top two bits of the seed, a number from 0 to 3. The XOR
                // therefore alters a byte by at most 3: the picture keeps its look but compresses
                // far worse.
                b.ScanLine(y)[x] ^= static_cast<unsigned char>(seed >> 30);
            }
        // The encoder allocates this buffer. QByteArray copies the bytes out of it, so it can be
        // released with WebPFree() before the return.
        uint8_t* out = nullptr;
        const std::size_t size = WebPEncodeLosslessBGR(b.Bits(), w, h, static_cast<int>(b.Stride()), &out);
        const QByteArray bytes(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
        WebPFree(out);
        return bytes;
    }

    // Our BMP (bottom up, 24-bit) with its rows stored top down instead.
    static QByteArray TopDownBmp(const QByteArray& bmp)
    {
        std::uint32_t offset;
        std::int32_t w, h;
        // A BMP header holds the offset of the pixel data at byte 10, the width at 18 and the
        // height at 22, little-endian. memcpy reads them without asking for aligned addresses.
        std::memcpy(&offset, bmp.constData() + 10, 4);
        std::memcpy(&w, bmp.constData() + 18, 4);
        std::memcpy(&h, bmp.constData() + 22, 4);
        // BMP rows are padded to a multiple of four bytes: 3 pixels take 9 bytes and are stored in
        // 12, while 2000 pixels take exactly 6000.
        const int rowBytes = (w * 3 + 3) / 4 * 4;
        // Everything in front of the pixel data is kept, so the offset stored in the header stays
        // right.
        QByteArray out = bmp.left(static_cast<qsizetype>(offset));
        // A negative height is how a BMP says that its first stored row is the top one. Without it
        // the reversed rows would show the picture upside down.
        const std::int32_t negative = -h;
        std::memcpy(out.data() + 22, &negative, 4);
        // In the bottom-up file the top row of the picture is stored last, so copying from row h -
        // 1 down to 0 puts it first.
        for (int y = h - 1; y >= 0; --y) out += bmp.mid(offset + y * rowBytes, rowBytes);
        return out;
    }

    // The encoder is chosen by type and not by the name, so a test can put PNG data under any
    // name. A subfolder in the name must have been made beforehand. Returns the full path, ready
    // for Open().
    QString WritePicture(const QString& name, int w, int h, int type)
    {
        const QString p = Path(name);
        SavePicture(Pattern(w, h), p, type);
        return p;
    }

    void Open(const QString& path)
    {
        // The answer has to be queued before the action is triggered, since the hook takes it
        // while the action runs; an empty queue would read as a cancelled dialog.
        openAnswers << path;
        F()->FileOpen1->trigger();
        SETTLE();
    }

    // An empty path plays the user who cancels the save dialog. The answer is queued first, for
    // the same reason as in Open().
    void SaveAs(const QString& path)
    {
        saveAnswers << path;
        F()->FileSave1->trigger();
        SETTLE();
    }

    // Everything a handler could change, as text, so that a comparison names
    // what differs.
    QString Snapshot()
    {
        // Reading the state while a worker still runs would compare a half-finished change. The
        // text returned instead cannot equal a real snapshot, so the comparison fails and names
        // the reason.
        if (!WaitSettled()) return QStringLiteral("(work still running)");
        // The statistics arrive after the first view. Without this wait two snapshots of the same
        // state could differ in their stats part alone.
        F()->WaitForStatistics();
        const Bitmap24& shown = F()->Image1->Picture();
        // Pixels enter as a size and a hash, which keeps a failure message readable and still
        // notices a single changed byte. The picture shown comes last because wheel() cuts the
        // text at " shown=" to look at the view alone; that key must keep its spelling and its
        // place.
        return QStringLiteral("ratio=%1 d=%2,%3 coef=%4,%5 stats=%6,%7 caption=%8 P=%9 X=%10 Y=%11 W=%12 H=%13 "
                              "YC=%14 EC=%15 image=%16 window=%17 bmp0=%18/%19 shown=%20/%21")
            .arg(ratio)
            .arg(dX)
            .arg(dY)
            .arg(CoefY)
            .arg(CoefE)
            .arg(AveY)
            .arg(SigmaY)
            .arg(F()->windowTitle(), F()->Label_P->text(), F()->Label_X->text(), F()->Label_Y->text(),
                 F()->Edit_W->text(), F()->Edit_H->text(), F()->Label_YC->text(), F()->Label_EC->text(),
                 Size(F()->Image1->size()), Size(Outer()))
            .arg(Size({bmp0->Width(), bmp0->Height()}))
            .arg(qHash(QByteArrayView(bmp0->Bits(), qsizetype(bmp0->ByteSize()))))
            .arg(Size({shown.Width(), shown.Height()}))
            .arg(qHash(QByteArrayView(shown.Bits(), qsizetype(shown.ByteSize()))));
    }

    // Holds the next long work until its dialog is up and presses cancel there.
    struct CancelledWork {
        // The worker waits on this semaphore, so the object has to live until the work held by it
        // has ended.
        QSemaphore go;
        // Dialogs seen so far. More than one would mean that the cancelled work was started again
        // or was followed by other work.
        int shown = 0;
        QString label, cancelText;
        // beside: the progress dialog belongs to the main window without blocking it. busyCursor:
        // the wait cursor was set while the work ran.
        bool beside = false, busyCursor = false;
    };
    // The three hooks stay in place after the work and keep a reference to w. The caller must
    // replace or clear them before other work starts once w is gone.
    void CancelNextWork(CancelledWork& w)
    {
        // With no delay the dialog comes up for short work too; the gate below then keeps that
        // work from ending before the dialog is there.
        LongWork::SetDialogDelay(0);
        LongWork::SetWorkerGate([&w] { w.go.acquire(); });
        LongWork::SetDialogShown([this, &w](QProgressDialog& d) {
            ++w.shown;
            w.label = d.labelText();
            if (auto* b = d.findChild<QPushButton*>()) w.cancelText = b->text();
            w.beside = d.windowModality() == Qt::NonModal && d.parentWidget() == F();
            w.busyCursor = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            QPushButton* cancel = d.findChild<QPushButton*>();
            // Cancel is pressed before the worker is let go. The other way round, a small picture
            // could be finished before the cancel reached it.
            if (cancel) cancel->click();
            w.go.release();
        });
    }

    // A fresh program: the start state and a new main window.
    void Start()
    {
        // These globals survive the previous test's window. CoefE really starts at 0 although its
        // label reads 1, which the first row of coefficients_data() pins down.
        AveY = SigmaY = CoefY = CoefE = 0;
        messages.clear();
        openAnswers.clear();
        saveAnswers.clear();
        // The dialog answers above are emptied as well, so one left over from a failed test cannot
        // be taken for an answer in the next.
        modalShown = 0;
        // A failed check here returns from Start() alone. init() calls it as its last statement,
        // so nothing else runs on a missing window there.
        QVERIFY(StartWindow());
    }

    // A key pressed as the user would: to the focused control of the active window.
    void Press(Qt::Key key, Qt::KeyboardModifiers mods = {})
    {
        // Without an active window QApplication::focusWidget() is null, and the key would go to
        // the window itself instead of to the control a user would be typing into.
        if (!F()->isActiveWindow()) {
            F()->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(F()));
        }
        QWidget* to = QApplication::focusWidget();
        // The event is handed straight to the focused control. Whether that control uses the key
        // or leaves it to the window is part of what the tests check.
        QTest::keyClick(to ? to : F(), key, mods);
        SETTLE();
    }


    // A fresh program as main starts one with a file: its decode begun
    // before the window is made, the window not shown until it has the
    // picture's size (or its message).
    void StartWith(const QString& path, FirstShow& shown, bool begun = false)
    {
        // The globals are put back to their start values because the caller has usually worked
        // with another window in the same test, and the result is compared with a fresh start.
        AveY = SigmaY = CoefY = CoefE = 0;
        messages.clear();
        ratio = 100;
        dX = dY = sX = sY = 0;
        // encodeName() gives the bytes the file system uses, which is the form in which a command
        // line delivers a name.
        const std::string file = QFile::encodeName(path).toStdString();
        // A caller that has to change the file while it is being decoded begins the decode itself
        // and passes begun as true, so that it is not begun a second time.
        if (!begun) BeginStartDecode(file);
        // The false leaves the window hidden, as the next check confirms. It is OpenAtStart() that
        // leads to its being shown.
        CreateForms(false);
        QVERIFY(!F()->isVisible());
        // The filter has to be in place before OpenAtStart(), or the first show could pass
        // unnoticed and shown.size would stay empty.
        F()->installEventFilter(&shown);
        OpenAtStart(file);
    }

private slots:
    void initTestCase()
    {
        // The expected places and sizes in the tables follow from this screen. On another one many
        // tests would fail for no visible reason, so the check comes first.
        QCOMPARE(QGuiApplication::primaryScreen()->size(), QSize(1920, 1080));
        // The hooks are set once for the whole run and hold a pointer to this object, which
        // outlives the windows created by the single tests.
        Hooks.message = [this](const QString& t) { messages << t; };
        Hooks.openFile = [this](QWidget*, const QString& filter, const QString&) {
            Q_ASSERT(filter == OpenDialogFilters().join(QStringLiteral(";;")));
            // An empty queue acts as a cancelled dialog, so a test that expects one can simply
            // trigger the action.
            return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
        };
        // Noting the start path lets firstSaveStartsInThePicturesFolder() check where a dialog
        // would have opened, even for one that is cancelled.
        Hooks.saveFile = [this](QWidget*, const QString&, const QString& start) {
            saveStarts << start;
            return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
        };
        // Takes the place of a modal loop, which would wait for a user. The box is shown just long
        // enough to measure it, then its texts are read and it counts as accepted.
        Hooks.showModal = [this](QDialog& d) {
            ++modalShown;
            d.show(); // where the box opens
            aboutPlace = d.frameGeometry();
            d.hide();
            aboutTexts = d.windowTitle();
            // The order of the names fixes the positions 1 to 4 that aboutBox() reads after
            // splitting the text; the title is at 0.
            for (const char* n : {"ProductName", "Version", "Copyright", "Comments"})
                aboutTexts += QLatin1Char('|') + d.findChild<QLabel*>(QLatin1String(n))->text();
            return int(QDialog::Accepted);
        };
    }

    void init()
    {
        // Assigning the new folder destroys the old QTemporaryDir, which removes the previous
        // test's files from the disk.
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
        Start();
    }

    // Qt Test calls it after a failed test as well. Hooks hold references to locals of the test
    // that has just returned, so they are cleared before ShutDown() could let any work run into
    // them.
    void cleanup()
    {
        // Puts back the delay that the tests treat as normal. With 0 left over from a test, quick
        // work in the next one would show a dialog.
        LongWork::SetDialogDelay(500);
        LongWork::SetDialogShown(nullptr);
        LongWork::SetWorkerGate(nullptr);
        ShutDown();
    }

    void startsAsLaidOut()
    {
        QCOMPARE(QString::fromStdString(OS), QString(sizeof(void*) == 8 ? "64" : "32"));
        QCOMPARE(F()->windowTitle(), QStringLiteral("PelmoraAmber(") + QString::fromStdString(OS) +
                                         QStringLiteral(")  【画像ﾄﾞﾗｯｸﾞで移動】"));
        // The same point is called start in sizing_data() and releaseSizing_data(), where it means
        // that the window did not have to move.
        QCOMPARE(F()->frameGeometry().topLeft(), QPoint(197, 111));
        QVERIFY(F()->frameGeometry().size() != F()->size()); // the outer sizes below include a frame
        QCOMPARE(F()->ClientSize(), QSize(544, 261));
        // The laid-out size of the picture control reappears in the "form size" row of
        // releaseSizing_data(), where no size has been shown yet.
        QCOMPARE(F()->Image1->geometry(), QRect(6, 56, 179, 148));
        QCOMPARE(F()->OpenDialogFilter,
                 QStringLiteral("開ける画像すべて (*.bmp *.jpg *.jpeg *.jpe *.jfif *.tif *.tiff *.gif *.png *.webp *.avif "
                                "*.heic *.heif *.hif *.jxl)|*.bmp; *.jpg; *.jpeg; *.jpe; *.jfif; *.tif; *.tiff; *.gif; "
                                "*.png; *.webp; *.avif; *.heic; *.heif; *.hif; *.jxl;"));
        QCOMPARE(F()->SaveDialogFilter,
                 QStringLiteral("画像ファイル (*.bmp *.jpg *.tif *.gif *.png)|*.bmp; *.jpg; *.tif; *.gif; *.png;"));
        // Both size boxes are for display; they are empty until a first picture has been laid out,
        // and releaseSizing() depends on that.
        QVERIFY(!F()->Edit_W->isEnabled() && F()->Edit_W->text().isEmpty());
        QVERIFY(!F()->Edit_H->isEnabled() && F()->Edit_H->text().isEmpty());
        QVERIFY(F()->Label_T->text().isEmpty());
    }

    void controlTexts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QSize>("size");
        // A row without a size gets an invalid QSize, which makes controlTexts() skip the size
        // checks. The two tool buttons use this.
        auto row = [](const char* n, const char* t, const char* h, QSize s = QSize()) {
            QTest::newRow(n) << QString(n) << QString::fromUtf8(t) << QString::fromUtf8(h) << s;
        };
        row("Button_Ci", "Clipin", "ｸﾘｯﾌﾟﾎﾞｰﾄﾞから取得", {40, 26});
        row("Button_Co", "Clipout", "ｸﾘｯﾌﾟﾎﾞｰﾄﾞへ転送", {52, 26});
        row("Label_W", " 幅", "", {25, 26});
        row("Edit_W", "", "表示画像幅", {60, 26});
        row("Label_H", " 高", "", {25, 26});
        row("Edit_H", "", "表示画像高", {60, 26});
        row("Edit_S1", "", "", {10, 26});
        row("Button_P", "＋", "拡大", {20, 26});
        row("Button_M", "－", "縮小", {20, 26});
        row("Button_R", "Rst", "設定リセット", {30, 26});
        row("Button_O", "Org", "原サイズ", {30, 26});
        row("Label_P", " 100%", "拡大縮小率", {60, 26});
        row("Label_X", " X:", "水平現在位置", {60, 26});
        row("Label_Y", " Y:", "垂直現在位置", {60, 26});
        row("Button_YP", "明+", "明るく", {35, 26});
        row("Button_YM", "明-", "暗く", {35, 26});
        row("Label_YC", " 0", "明るさ", {40, 26});
        row("Button_EP", "edge+", "エッジ増", {50, 26});
        row("Button_EM", "edge-", "エッジ減", {50, 26});
        row("Label_EC", " 1", "エッジ強調係数", {40, 26});
        row("ToolButton1", "", "開く");
        row("ToolButton2", "", "保存");
    }
    void controlTexts()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, hint);
        QFETCH(QSize, size);
        // Controls are found by object name, so renaming one in the form breaks its row here.
        auto* w = F()->findChild<QWidget*>(name);
        QVERIFY(w);
        QString shown;
        if (auto* l = qobject_cast<QLabel*>(w)) shown = l->text();
        else if (auto* e = qobject_cast<QLineEdit*>(w)) shown = e->text();
        else if (auto* b = qobject_cast<QPushButton*>(w)) shown = b->text();
        if (!qobject_cast<QToolButton*>(w)) QCOMPARE(shown, text);
        QCOMPARE(w->toolTip(), hint);
        // Laid-out sizes; a caption that needs more widens its control.
        if (size.isValid()) {
            QCOMPARE(w->height(), size.height());
            // A control without text must have exactly its laid-out width, such as 60 for Edit_W.
            // One with text may be wider, because the width of the caption depends on the font,
            // but not narrower.
            QVERIFY2(w->width() >= size.width() && (w->width() == size.width() || !shown.isEmpty()),
                     qPrintable(QString::number(w->width())));
        }
        QVERIFY(w->isVisible());
        // The two size boxes are the exceptions: the program writes them and the user does not.
        QVERIFY(w->isEnabled() == !(name == "Edit_W" || name == "Edit_H"));
    }

    void actions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("shortcut");
        // Two texts in one, split at the bar: the part before it is expected as tool tip, the part
        // after it as status tip. An empty hint skips both checks.
        QTest::addColumn<QString>("hint");
        auto row = [](const char* n, const char* c, const char* t, const char* k, const char* h) {
            QTest::newRow(n) << QString(n) << QString::fromUtf8(c) << QString::fromUtf8(t) << QString(k)
                             << QString::fromUtf8(h);
        };
        row("FileNew1", "ファイル", "新規作成(&N)", "Ctrl+N", "新規|新規ファイルの作成");
        row("FileOpen1", "ファイル", "開く(&O)", "Ctrl+O", "開く|ファイルを開く");
        row("FileSave1", "ファイル", "保存(&S)", "Ctrl+S", "保存|現在のファイルを保存");
        row("FileSaveAs1", "ファイル", "名前を付けて保存(&A)...", "", "名前を付けて保存|現在のファイルをほかの名前で保存");
        row("FileExit1", "ファイル", "終了(&X)", "", "終了|アプリケーションの終了");
        row("EditCut1", "編集", "切り取り(&T)", "Ctrl+X", "切り取り|選択部分を切り取り，クリップボードに送る");
        row("EditCopy1", "編集", "コピー(&C)", "Ctrl+C", "コピー|選択範囲をクリップボードにコピー");
        row("EditPaste1", "編集", "貼り付け(&P)", "Ctrl+V", "貼り付け|クリップボードの内容を貼り付ける");
        row("HelpAbout1", "ヘルプ", "バージョン情報(&A)...", "", "バージョン情報|プログラム情報，バージョン番号，著作権の表示");
        // These actions share one pattern: the caption equals the object name, and there is no
        // shortcut and no hint.
        for (const char* n : {"Clipin", "Clipout", "ImgInc", "ImgDec", "Rst", "Org"}) row(n, "編集", n, "", "");
        row("MoveToTrash1", "ファイル", "ごみ箱へ移動", "Del", "");
        row("DeleteForGood1", "ファイル", "完全に削除", "Shift+Del", "");
        row("Undo1", "編集", "元に戻す", "Ctrl+Z", "");
        row("TurnRight1", "編集", "右に回転", "R", "");
        row("TurnLeft1", "編集", "左に回転", "L", "");
    }
    void actions()
    {
        QFETCH(QString, name);
        QFETCH(QString, category);
        QFETCH(QString, caption);
        QFETCH(QString, shortcut);
        QFETCH(QString, hint);
        auto* a = F()->findChild<QAction*>(name);
        QVERIFY(a);
        QCOMPARE(a->property("Category").toString(), category);
        QCOMPARE(a->text(), caption);
        // The portable form is spelled the same in every language and on every platform, so the
        // table can hold plain text such as Shift+Del.
        QCOMPARE(a->shortcut().toString(QKeySequence::PortableText), shortcut);
        if (!hint.isEmpty()) {
            QCOMPARE(a->toolTip(), hint.section('|', 0, 0));
            QCOMPARE(a->statusTip(), hint.section('|', 1));
        }
        QCOMPARE(a->isEnabled(), name != "FileNew1");
    }

    void menus()
    {
        // Collects the entries in menu order by object name, so a comparison notices one that is
        // missing, added or moved.
        auto names = [](QMenu* m) {
            QStringList l;
            for (QAction* a : m->actions()) l << a->objectName();
            return l;
        };
        QCOMPARE(F()->File1->title(), QStringLiteral("ファイル(&F)"));
        QCOMPARE(F()->File1->menuAction()->toolTip(), QStringLiteral("ファイル関連のコマンド"));
        QCOMPARE(names(F()->File1), QStringList({"FileOpen1", "FileSave1", "MoveToTrash1", "N1", "FileExit1"}));
        QCOMPARE(F()->Help1->title(), QStringLiteral("ヘルプ(&H)"));
        QCOMPARE(F()->Help1->menuAction()->toolTip(), QStringLiteral("ヘルプトピック"));
        QCOMPARE(names(F()->Help1), QStringList({"HelpAbout1"}));
        // The tool button runs the menu's own action, so whatever the tests find out about the
        // action holds for the button too.
        QCOMPARE(F()->ToolButton1->defaultAction(), F()->FileOpen1);
        QCOMPARE(F()->ToolButton2->defaultAction(), F()->FileSave1);
        QVERIFY(!F()->FileOpen1->icon().isNull() && !F()->FileSave1->icon().isNull());

        // Ctrl+N does nothing; Ctrl+O and Ctrl+S reach their dialogs.
        QTest::keyClick(F(), Qt::Key_N, Qt::ControlModifier);
        SETTLE();
        // An empty string is queued on purpose instead of leaving the queue empty: that it is gone
        // afterwards proves that the dialog was asked for.
        saveAnswers << QString(); // cancelled: nothing happens
        openAnswers << QString();
        QTest::keyClick(F(), Qt::Key_O, Qt::ControlModifier);
        SETTLE();
        QTest::keyClick(F(), Qt::Key_S, Qt::ControlModifier);
        SETTLE();
        // Had a shortcut not reached its dialog, its queue would still hold one entry.
        QVERIFY(openAnswers.isEmpty() && saveAnswers.isEmpty());
        QVERIFY(messages.isEmpty());
    }

    void editActionsWorkOnTheFocusedBox()
    {
        F()->Edit_S1->setText("abc");
        F()->Edit_S1->setFocus();
        // The focus change may need the event loop, and the edit actions work on whichever box has
        // the focus, so the test waits for it.
        QTRY_COMPARE(QApplication::focusWidget(), F()->Edit_S1);
        F()->Edit_S1->selectAll();
        F()->EditCut1->trigger();
        SETTLE();
        // The clipboard text proves the cut itself; the empty box alone could also come from a
        // plain delete.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("abc"));
        QVERIFY(F()->Edit_S1->text().isEmpty());
        F()->EditPaste1->trigger();
        SETTLE();
        F()->EditPaste1->trigger();
        SETTLE();
        // Pasting twice gives the word twice, which shows that a paste goes in at the cursor and
        // does not replace the whole text.
        QCOMPARE(F()->Edit_S1->text(), QStringLiteral("abcabc"));
        F()->Edit_S1->setSelection(0, 2);
        F()->EditCopy1->trigger();
        SETTLE();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ab"));
    }

    // Viewport and window for a picture at a ratio; outer window sizes.
    void sizing_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("steps"); // zoom clicks from 100 %, negative to reduce
        QTest::addColumn<QString>("label");
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QPoint>("at"); // the window's place afterwards
        const QPoint start(197, 111);
        QTest::newRow("1000x800") << 1000 << 800 << 0 << " 100%" << QSize(1000, 800) << QSize(1030, 920) << start;
        // In these rows the window adds 120 to the height of the viewport, and 30 to a width above
        // 560. Here 1000 + 30 = 1030 and 800 + 120 = 920; in the next row 400 stays below the
        // least width of 560.
        QTest::newRow("400x300") << 400 << 300 << 0 << " 100%" << QSize(400, 300) << QSize(560, 420) << start;
        // 1750x1000 at the start place would end at 1947,1111: moved back onto the screen.
        QTest::newRow("3000x2000 in part") << 3000 << 2000 << 0 << " 100%" << QSize(1720, 880) << QSize(1750, 1000)
                                           << QPoint(170, 80);
        // Fourteen clicks: nine from 100 down to 10 in steps of ten, then five more in steps of
        // one to 5. The viewport is 5 % of 1000x800, that is 50x40.
        QTest::newRow("1000x800 at 5%") << 1000 << 800 << -14 << " 5%" << QSize(50, 40) << QSize(560, 160) << start;
        // Together with the next row this marks the border: 560 still fits the least window width,
        // while 561 already gets the extra 30 and makes 591.
        QTest::newRow("560 wide") << 560 << 10 << 0 << " 100%" << QSize(560, 10) << QSize(560, 130) << start;
        QTest::newRow("561 wide") << 561 << 10 << 0 << " 100%" << QSize(561, 10) << QSize(591, 130) << start;
        // 333 * 110 / 100 is 366.3, and the fraction is dropped.
        QTest::newRow("333 at 110%") << 333 << 100 << 1 << " 110%" << QSize(366, 110) << QSize(560, 230) << start;
        // A zero-sized picture must pass through layout and drawing without a message; what
        // remains is the least width and the 120 of height around the viewport.
        QTest::newRow("no picture") << 0 << 0 << 0 << " 100%" << QSize(0, 0) << QSize(560, 120) << start;
    }
    void sizing()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, steps);
        QFETCH(QString, label);
        QFETCH(QSize, image);
        QFETCH(QSize, window);
        QFETCH(QPoint, at);
        // The picture is set directly, without a file or an open, so that the sizes alone are
        // tested. The click on the button for the original size then lays it out at 100 %.
        SetPicture(Bitmap24(w, h));
        F()->Button_O->click();
        SETTLE();
        // The clicks come without waiting for the redraw between them. Steps taken while one is
        // under way must still count, or the final ratio would be too close to 100.
        for (int i = 0; i < std::abs(steps); ++i) (steps > 0 ? F()->Button_P : F()->Button_M)->click();
        SETTLE();
        QCOMPARE(F()->Label_P->text(), label);
        QCOMPARE(F()->Image1->size(), image);
        QCOMPARE(Outer(), window);
        QCOMPARE(F()->frameGeometry().topLeft(), at);
        QCOMPARE(F()->Image1->pos(), QPoint(6, 56));
        QCOMPARE(F()->Edit_W->text(), QString::number(image.width()));
        QCOMPARE(F()->Edit_H->text(), QString::number(image.height()));
        // The rendered view must have exactly the size of the control, or the screen pixels would
        // not be the view's pixels.
        QCOMPARE(F()->Image1->Picture().Width(), image.width());
        QCOMPARE(F()->Image1->Picture().Height(), image.height());
        QVERIFY(messages.isEmpty());
    }

    void zoomWalk()
    {
        SetPicture(Pattern(4, 4));
        // Offsets other than zero, with different signs, so that a zoom that reset or mixed them
        // up would show at the end.
        dX = 3;
        dY = -2;
        // Both lists start with the ratio in force before the first click, so entry i is the ratio
        // after i clicks.
        QList<int> up{100}, down{10000};
        // Seventy clicks lead from 100 to 10000, and the seventy-first tries to go beyond.
        for (int i = 0; i < 71; ++i) {
            F()->Button_P->click();
            up << ratio;
            QCOMPARE(F()->Label_P->text(), QStringLiteral(" %1%").arg(ratio));
        }
        // Steps of 10 up to 200, then of 20: the grid gets coarser as the ratio grows.
        QCOMPARE(up.mid(1, 12), QList<int>({110, 120, 130, 140, 150, 160, 170, 180, 190, 200, 220, 240}));
        QCOMPARE(up[70], 10000);
        QCOMPARE(up[71], 10000); // the end: no step, yet rendered again
        // An emptied label shows whether a click at the end still redraws, since a redraw writes
        // the label again.
        F()->Label_YC->clear();
        F()->Button_P->click();
        SETTLE();
        QCOMPARE(F()->Label_YC->text(), QStringLiteral(" 0.0"));
        // Eighty-eight clicks lead from 10000 down to 1, and the eighty-ninth tries to go below.
        for (int i = 0; i < 89; ++i) {
            F()->Button_M->click();
            down << ratio;
        }
        QCOMPARE(down[88], 1);
        QCOMPARE(down[89], 1);
        // Each step down undoes one step up: the same 89 ratios.
        QList<int> grid = down.mid(0, 89);
        std::reverse(grid.begin(), grid.end());
        // Turned round and read from 100 upward, the way down must list the same 71 ratios as the
        // way up, so that one click on each button cancels out.
        QCOMPARE(grid.mid(grid.indexOf(100), 71), up.mid(0, 71));
        QCOMPARE(grid.mid(0, 10), QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        // As a set the list keeps its length of 89 only if no ratio occurs twice, that is, if no
        // click on the way down stood still.
        QCOMPARE(QSet<int>(grid.begin(), grid.end()).size(), 89);
        QCOMPARE(std::make_pair(dX, dY), std::make_pair(3, -2)); // zoom keeps the offsets
        F()->Button_O->click();
        SETTLE();
        QCOMPARE(std::make_tuple(ratio, dX, dY), std::make_tuple(100, 0, 0));
    }

    void dragArithmetic_data()
    {
        QTest::addColumn<int>("r");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("press");
        QTest::addColumn<int>("release");
        QTest::addColumn<QString>("readout");
        QTest::addColumn<int>("moved"); // change of the offset
        // Two calculations are covered by the rows. The read-out is press * 100 / r minus the
        // offset, and the move is (release - press) * 100 / r, both cut toward zero. Here 50
        // screen pixels are 50 picture pixels.
        QTest::newRow("100%, right 50") << 100 << 0 << 10 << 60 << " X:10" << 50;
        QTest::newRow("100%, up 20") << 100 << 0 << 40 << 20 << " X:40" << -20;
        // 9 * 100 / 1000 is 0.9 and becomes 0: a short drag at a high zoom moves nothing. In the
        // next row 1.5 becomes 1.
        QTest::newRow("1000%, 9 px") << 1000 << 0 << 0 << 9 << " X:0" << 0;
        QTest::newRow("1000%, 15 px") << 1000 << 0 << 0 << 15 << " X:0" << 1;
        // Cut toward zero and not downward: -1.5 gives -1, so equal drags to both sides move
        // equally far. The read-out is 30 / 10 = 3.
        QTest::newRow("1000%, -15 px") << 1000 << 0 << 30 << 15 << " X:3" << -1;
        QTest::newRow("50%, 7 px") << 50 << 0 << 3 << 10 << " X:6" << 14;
        // 101 * 100 / 200 is 50 after the cut, and less the offset of 30 this leaves 20.
        QTest::newRow("200%, dX 30, press 101") << 200 << 30 << 101 << 101 << " X:20" << 0;
        // A press on the grey area left of the picture gives a negative position, 2 - 500.
        QTest::newRow("beside the picture") << 100 << 500 << 2 << 2 << " X:-498" << 0;
        // The mouse may be released far outside the control; the distance counts in full, -300 - 5
        // = -305.
        QTest::newRow("release outside") << 100 << 0 << 5 << -300 << " X:5" << -305;
    }
    void dragArithmetic()
    {
        QFETCH(int, r);
        QFETCH(int, offset);
        QFETCH(int, press);
        QFETCH(int, release);
        QFETCH(QString, readout);
        QFETCH(int, moved);
        SetPicture(Pattern(64, 64));
        ratio = r;
        // The ratio was written straight into the global, past the buttons, so the viewport has to
        // be fitted to it by hand.
        F()->ImgResize();
        // Each row runs once per axis with the same numbers, while the other axis is pressed and
        // released at 7 and must stay at 0. Swapped axes would fail here.
        for (int axis = 0; axis < 2; ++axis) {
            (axis ? dY : dX) = offset;
            (axis ? dX : dY) = 0;
            const int x = axis ? 7 : press, y = axis ? press : 7;
            F()->Image1MouseDown(nullptr, Qt::LeftButton, {}, x, y);
            QString expected = readout;
            if (axis) expected.replace(" X:", " Y:");
            QCOMPARE((axis ? F()->Label_Y : F()->Label_X)->text(), expected);
            F()->Image1MouseUp(nullptr, Qt::LeftButton, {}, axis ? 7 : release, axis ? release : 7);
            QCOMPARE(axis ? dY : dX, offset + moved);
            QCOMPARE(axis ? dX : dY, 0);
            // The release has to end the drag, or the next release without a press would move the
            // picture again.
            QVERIFY(!mouse_down);
        }
    }

    // The mouse reaches the handlers through Image1, with any button.
    void dragWithTheMouse()
    {
        Open(WritePicture("drag.png", 120, 90, PicPng));
        // The right button with Shift held stands for unusual input: the handlers are expected to
        // drag in the same way as with the left one.
        QTest::mousePress(F()->Image1, Qt::RightButton, Qt::ShiftModifier, QPoint(30, 20));
        QCOMPARE(F()->Label_X->text(), QStringLiteral(" X:30"));
        QCOMPARE(F()->Label_Y->text(), QStringLiteral(" Y:20"));
        QCOMPARE(dX, 0); // nothing moves before the release
        QTest::mouseRelease(F()->Image1, Qt::RightButton, Qt::ShiftModifier, QPoint(80, 10));
        SETTLE();
        // From (30, 20) to (80, 10) is 50 to the right and 10 up, at 100 % the same number of
        // picture pixels.
        QCOMPARE(std::make_pair(dX, dY), std::make_pair(50, -10));
        // The view shows the picture moved: grey band on the left.
        const Bitmap24& v = F()->Image1->Picture();
        // The picture now begins at column 50, so column 10 shows the grey background of 128.
        // Three bytes make up a pixel, hence 3 * 10.
        QCOMPARE(int(v.ScanLine(60)[3 * 10]), 128);
        QCOMPARE(F()->Label_P->text(), QStringLiteral(" 100%"));
        // A release with no press before it changes nothing.
        const QString before = Snapshot();
        F()->Image1MouseUp(nullptr, Qt::LeftButton, {}, 0, 0);
        QCOMPARE(Snapshot(), before);
        // Screen pixels are the view, one to one from the top-left corner.
        const QImage grabbed = F()->Image1->grab().toImage().convertToFormat(QImage::Format_RGB888);
        // Both images are brought to one format first, because QImage compares pixels reliably
        // only between images of like format.
        QCOMPARE(grabbed, ImageFromBitmap(v).convertToFormat(QImage::Format_RGB888));
    }

    void releaseSizing_data()
    {
        QTest::addColumn<QString>("boxes"); // "" before any size was shown
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QPoint>("at");
        const QPoint start(197, 111);
        // With empty boxes the release takes the control's own size from the form, 179x148; the
        // window is then the least width by 148 + 120.
        QTest::newRow("form size") << "" << QSize(179, 148) << QSize(560, 268) << start;
        // Ten pixels each way is the least size a release gives the viewport.
        QTest::newRow("5x4 grows to 10x10") << "5x4" << QSize(10, 10) << QSize(560, 130) << start;
        // One pixel below the largest window each way: 1719 + 30 = 1749 and 879 + 120 = 999, and
        // the window moves to 1920 - 1749 = 171 and 1080 - 999 = 81.
        QTest::newRow("1719x879") << "1719x879" << QSize(1719, 879) << QSize(1749, 999) << QPoint(171, 81);
        QTest::newRow("1720x880 caps the window") << "1720x880" << QSize(1720, 880) << QSize(1750, 1000)
                                                  << QPoint(170, 80);
        // The viewport has a limit of its own, 3000 each way, which lies beyond that of the
        // window; the window stays at 1750x1000.
        QTest::newRow("over the maximum") << "4000x3500" << QSize(3000, 3000) << QSize(1750, 1000) << QPoint(170, 80);
    }
    void releaseSizing()
    {
        QFETCH(QString, boxes);
        QFETCH(QSize, image);
        QFETCH(QSize, window);
        QFETCH(QPoint, at);
        // Without values in the table the boxes stay empty, as they are in a new window before the
        // first picture.
        if (!boxes.isEmpty()) {
            F()->Edit_W->setText(boxes.section('x', 0, 0));
            F()->Edit_H->setText(boxes.section('x', 1, 1));
        }
        F()->Image1MouseDown(nullptr, Qt::LeftButton, {}, 1, 1);
        // Released where it was pressed, so the offset does not change and what is left to see is
        // the sizing that a release does.
        F()->Image1MouseUp(nullptr, Qt::LeftButton, {}, 1, 1);
        QCOMPARE(F()->Image1->size(), image);
        QCOMPARE(Outer(), window);
        // The release writes the size it really used back into the boxes, so 5x4 reads 10x10
        // afterwards.
        QCOMPARE(F()->Edit_W->text() + "x" + F()->Edit_H->text(), Size(image));
        QCOMPARE(F()->Label_P->text(), QStringLiteral(" 100%"));
        QCOMPARE(F()->frameGeometry().topLeft(), at);
    }

    void coefficients_data()
    {
        QTest::addColumn<QString>("clicks"); // Y+ Y- E+ E- R, one letter each: u d e f r
        QTest::addColumn<double>("coefY");
        QTest::addColumn<double>("coefE");
        QTest::addColumn<QString>("labels");
        // Without a click the labels still show the form's own texts, " 0" and " 1", although both
        // globals are 0.
        QTest::newRow("start") << "" << 0.0 << 0.0 << " 0| 1";
        QTest::newRow("edge+ before a picture") << "e" << 0.0 << 1.0 << " 0.0| 1";
        QTest::newRow("three up, three down") << "rupuudd" << (0.1 + 0.1 + 0.1 - 0.1 - 0.1 - 0.1) << 1.0
                                             << " 0.0| 1";
        // Twenty-nine additions of 0.1 in binary floating point do not give 2.9 but a little more.
        // The coefficient keeps that sum, while the label rounds it to one decimal.
        QTest::newRow("29 up") << "r" + QString(29, 'u') << 2.9000000000000012 << 1.0 << " 2.9| 1";
        // Thirty-five clicks would add up to 3.5; the value stops at 3.0. The next row does the
        // same downward.
        QTest::newRow("up to the limit") << "r" + QString(35, 'u') << 3.0 << 1.0 << " 3.0| 1";
        QTest::newRow("down to the limit") << "r" + QString(35, 'd') << -3.0 << 1.0 << " -3.0| 1";
        QTest::newRow("one down") << "rd" << -0.1 << 1.0 << " -0.1| 1";
        // The reset sets the edge coefficient to 1, so nineteen clicks reach the limit of 20; the
        // next row shows that more clicks stay there.
        QTest::newRow("edge to 20") << "r" + QString(19, 'e') << 0.0 << 20.0 << " 0.0| 20";
        QTest::newRow("edge stays at 20") << "r" + QString(25, 'e') << 0.0 << 20.0 << " 0.0| 20";
        QTest::newRow("edge off") << "rf" << 0.0 << 0.0 << " 0.0| 0";
        // From 1, four clicks reach -3, the lower limit; the further ones change nothing.
        QTest::newRow("edge to -3") << "rffffffff" << 0.0 << -3.0 << " 0.0| -3";
        QTest::newRow("reset") << "uuueeeeffr" << 0.0 << 1.0 << " 0.0| 1";
    }
    void coefficients()
    {
        QFETCH(QString, clicks);
        QFETCH(double, coefY);
        QFETCH(double, coefE);
        QFETCH(QString, labels);
        // Emptied so that the check at the end can tell whether a redraw has written its time
        // there.
        F()->Label_T->clear();
        for (QChar c : clicks) {
            QPushButton* b = c == 'u' ? F()->Button_YP : c == 'd' ? F()->Button_YM : c == 'e' ? F()->Button_EP
                           : c == 'f' ? F()->Button_EM : F()->Button_R;
            b->click();
        }
        SETTLE();
        QCOMPARE(CoefY, coefY); // exact: the sums of the steps, clamped
        QCOMPARE(CoefE, coefE);
        QCOMPARE(F()->Label_YC->text() + "|" + F()->Label_EC->text(), labels);
        // A click redraws and leaves its duration in the label; the row without clicks must leave
        // it empty.
        QCOMPARE(F()->Label_T->text().startsWith("Time: 00:00:"), !clicks.isEmpty());
    }

    void brightnessChangesThePixels()
    {
        Open(WritePicture("bright.png", 60, 40, PicPng));
        const Bitmap24 plain = F()->Image1->Picture();
        // A brightness step is a fraction of SigmaY. The wait makes sure the step has a real
        // spread to work with before the pixels are compared.
        QTRY_VERIFY(SigmaY > 0); // computed after the first view
        F()->Button_YP->click();
        SETTLE();
        QVERIFY(MeanDiff(F()->Image1->Picture(), plain) > 1);
        F()->Button_R->click();
        SETTLE();
        // Exact equality after the reset shows that the view is made anew from the untouched
        // picture; brightening and darkening the view itself would leave rounding errors behind.
        QVERIFY(F()->Image1->Picture() == plain);
    }

    void openEachFormat_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        // Lossless formats must give back the pattern byte for byte. For JPEG a mean difference
        // below 3 is accepted.
        QTest::addColumn<bool>("exact");
        QTest::newRow("bmp") << "p.bmp" << int(PicBmp) << true;
        QTest::newRow("JPG, upper case") << "PHOTO.JPG" << int(PicJpg) << false;
        QTest::newRow("tif") << "p.tif" << int(PicTif) << true;
        QTest::newRow("tiff") << "scan.tiff" << int(PicTif) << true;
        QTest::newRow("jpeg") << "photo.jpeg" << int(PicJpg) << false;
        QTest::newRow("JPEG, upper case") << "photo.JPEG" << int(PicJpg) << false;
        QTest::newRow("jpe") << "photo.jpe" << int(PicJpg) << false;
        QTest::newRow("gif") << "p.gif" << int(PicGif) << true;
        QTest::newRow("png") << "p.png" << int(PicPng) << true;
        // The dot in the folder name must not be mistaken for the start of the extension, and the
        // letter case of the extension must not matter.
        QTest::newRow("Png, mixed case") << "dir.v2/Mixed.Png" << int(PicPng) << true;
    }
    void openEachFormat()
    {
        QFETCH(QString, name);
        QFETCH(int, type);
        QFETCH(bool, exact);
        // Makes dir.v2 for the last row. For a bare name the path is ".", which exists already,
        // and the call changes nothing.
        QDir(Dir()).mkpath(QFileInfo(name).path());
        const QString path = WritePicture(name, 300, 200, type);
        // A view that was zoomed, dragged, brightened and sharpened before.
        SetPicture(Pattern(50, 50));
        // Ratio, offset and both coefficients are moved away from their defaults, so that an open
        // that forgets to reset one of them fails below.
        F()->Button_P->click();
        SETTLE();
        F()->Image1MouseDown(nullptr, Qt::LeftButton, {}, 10, 10);
        F()->Image1MouseUp(nullptr, Qt::LeftButton, {}, 20, 30);
        F()->Button_YP->click();
        SETTLE();
        F()->Button_EP->click();
        SETTLE();

        Open(path);
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
        QCOMPARE(F()->windowTitle(), QStringLiteral("PelmoraAmber(") + QString::fromStdString(OS) + ") " +
                                         QFileInfo(name).fileName() + " (300x200) 【画像ﾄﾞﾗｯｸﾞで移動】");
        // An open starts with a ratio of 100, no offset, no brightness change and an edge
        // coefficient of 1.
        QCOMPARE(std::make_tuple(ratio, dX, dY, CoefY, CoefE), std::make_tuple(100, 0, 0, 0.0, 1.0));
        QCOMPARE(QStringList({F()->Label_P->text(), F()->Label_X->text(), F()->Label_Y->text(),
                              F()->Label_YC->text(), F()->Label_EC->text(), F()->Edit_W->text(),
                              F()->Edit_H->text()}),
                 QStringList({" 100%", " X:", " Y:", " 0.0", " 1", "300", "200"}));
        QCOMPARE(F()->Image1->size(), QSize(300, 200));
        // 300 is below the least window width, hence 560, and the height is 200 + 120.
        QCOMPARE(Outer(), QSize(560, 320));
        if (exact) QVERIFY(*bmp0 == Pattern(300, 200));
        else QVERIFY(MeanDiff(*bmp0, Pattern(300, 200)) < 3);
        F()->WaitForStatistics();
        QVERIFY(SigmaY > 0); // statistics of the new picture
        QCOMPARE(F()->OpenDialogFileName, path);
        // Opening it again gives the same state.
        const QString once = Snapshot();
        // The second open replaces a picture by itself, so nothing of the first may add up or
        // remain, the statistics included.
        Open(path);
        QCOMPARE(Snapshot(), once);
    }

    // The first view is painted before the statistics are in; they come out
    // bit for bit as before, and the brightness buttons wait for them.
    void statisticsAfterTheFirstView()
    {
        const QString path = WritePicture("stats.png", 2400, 1800, PicPng);
        const Bitmap24 picture = CnvToBmp(path, PicPng);
        // The reference values are worked out on the real globals, so the current picture is put
        // aside here and set back afterwards.
        const PictureSnapshot saved = CurrentPicture();
        SetPicture(Bitmap24(picture));
        // Runs in full on this thread and leaves its results in AveY and SigmaY, the reference for
        // what the open's own work delivers later.
        CalcAve();
        const double ave = AveY, sigma = SigmaY;
        SetPicture(saved);
        QVERIFY(sigma > 0);

        Open(path);
        const Bitmap24 plain = F()->Image1->Picture();
        F()->Button_YP->click(); // at once, statistics or not
        SETTLE();
        // Compared as bytes because QCOMPARE allows a small tolerance for doubles, which would
        // hide a sum taken in another order.
        QCOMPARE(std::memcmp(&SigmaY, &sigma, sizeof sigma), 0);
        QCOMPARE(std::memcmp(&AveY, &ave, sizeof ave), 0);
        QCOMPARE(F()->Label_YC->text(), QStringLiteral(" 0.1"));
        QVERIFY(!(F()->Image1->Picture() == plain)); // brightened by 0.1 of the real SigmaY

        // Left alone they arrive by themselves.
        Open(path);
        // No button is pressed this time, so the event loop alone has to bring the values in.
        QTRY_VERIFY(SigmaY > 0);
        QCOMPARE(std::memcmp(&SigmaY, &sigma, sizeof sigma), 0);
    }

    // Cancelled open, Clipin and save: every bit of the state stays, the old
    // file too, and the cancel is not reported as a failure.
    void cancelledWorkChangesNothing()
    {
        // Written now for the quick open at the end of the test, when the hooks that hold the work
        // are gone.
        WritePicture("other.png", 50, 40, PicPng);
        Open(WritePicture("before.png", 120, 90, PicPng));
        F()->Button_P->click();
        SETTLE();
        F()->Button_YP->click();
        SETTLE();
        const QString before = Snapshot();
        // The old file holds another picture than the view, so a save that got as far as replacing
        // it cannot go unnoticed.
        const QByteArray oldFile = EncodePicture(Pattern(20, 20), PicPng);
        {
            QFile f(Path("keep.png"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(oldFile);
        }
        auto* data = new QMimeData;
        data->setImageData(ImageFromBitmap(Pattern(70, 30)));
        // The clipboard takes ownership of the data, so it must not be deleted here.
        QGuiApplication::clipboard()->setMimeData(data);

        // The three kinds of work share one expectation. Since each leaves the state as it was,
        // the snapshot taken once before the loop serves for all of them.
        for (const char* what : {"open", "Clipin", "save"}) {
            CancelledWork w;
            // A fresh record goes with fresh hooks in each round, so the references in the hooks
            // point to the record in use.
            CancelNextWork(w);
            if (what == QByteArray("open")) Open(WritePicture("new.png", 300, 200, PicPng));
            else if (what == QByteArray("Clipin")) F()->Clipin->trigger();
            else SaveAs(Path("keep.png"));
            SETTLE();
            QCOMPARE(w.shown, 1);
            QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
            QCOMPARE(Snapshot(), before);
            QVERIFY(w.beside && w.busyCursor);
            QCOMPARE(w.cancelText, QStringLiteral("キャンセル"));
            // Kana and kanji have code points above 0x3000 while Latin letters lie far below, so
            // the first character is enough to tell an untranslated label.
            QVERIFY(!w.label.isEmpty() && w.label.at(0).unicode() > 0x3000); // in Japanese
        }
        QFile f(Path("keep.png"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), oldFile);
        // The pattern would also match a temporary file that had an ending added to the name, so
        // the list must hold the target alone.
        QCOMPARE(QDir(Dir()).entryList({"keep.png*"}, QDir::Files), QStringList({"keep.png"}));
        QVERIFY(!QApplication::overrideCursor());
        // A cancelled work has to give back the cursor and the busy mark, or the program would
        // refuse input from then on.
        QVERIFY(!LongWork::Busy());

        // A quick open shows no dialog; the window works again afterwards.
        LongWork::SetWorkerGate(nullptr);
        // With the normal delay a 50x40 picture is opened before the dialog would be due.
        LongWork::SetDialogDelay(500);
        int shown = 0;
        LongWork::SetDialogShown([&](QProgressDialog&) { ++shown; });
        Open(Path("other.png"));
        QCOMPARE(shown, 0);
        QVERIFY(F()->windowTitle().contains("other.png (50x40)"));
    }

    // Work that reports rows gets a determinate bar; cancel reaches it
    // through its Progress.
    void progressDialogFollowsTheWork()
    {
        LongWork::SetDialogDelay(0);
        int maximum = -1, value = -1;
        QTimer watch;
        LongWork::SetDialogShown([&](QProgressDialog& d) {
            // The dialog is named as context object, so Qt drops the connection when it is
            // destroyed, and the timer cannot reach a dead dialog.
            QObject::connect(&watch, &QTimer::timeout, &d, [&] { // gone with the dialog
                // Cancelling waits for the first visible progress; a cancel at 0 would not show
                // that the bar follows the rows.
                if (d.value() <= 0) return;
                maximum = d.maximum();
                value = d.value();
                if (auto* b = d.findChild<QPushButton*>()) b->click();
            });
            watch.start(20);
        });
        // Written by the worker and read by the test's own thread, hence atomic.
        std::atomic<int> steps{0};
        std::optional<LongWork::Ended> ended;
        LongWork::Start(
            F(), QStringLiteral("テスト"), LongWork::OnCancel::Keep,
            [&](Progress& p) {
                for (int row = 1; row <= 3000; ++row) {
                    // Step() answers false once cancel has been pressed. The exception leaves the
                    // loop at the next row, and the cancelled work is reported as neither
                    // completed nor failed.
                    if (!p.Step(row, 3000)) throw PictureCancelled();
                    ++steps;
                    // 3000 rows of 5 ms last at least 15 seconds, ample time for the 20 ms timer
                    // to find progress and press cancel.
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            },
            [&](const LongWork::Ended& e) { ended = e; });
        QVERIFY(LongWork::Busy()); // the handler has returned; the work goes on
        QTRY_VERIFY(ended.has_value());
        watch.stop();
        QVERIFY(!ended->completed && !ended->failure);
        // The bar has a scale of its own that ends at 1000, whatever number of rows the work
        // reports.
        QCOMPARE(maximum, 1000);
        QVERIFY(value > 0 && value < 1000);
        // The worker really stopped early; a cancel that merely closed the dialog would let the
        // count reach 3000.
        QVERIFY(steps < 3000);
        // Other failures of the work reach the continuation, which reports them.
        LongWork::SetDialogShown(nullptr);
        // Emptied first, or the wait below would be satisfied at once by the end of the first
        // work.
        ended.reset();
        LongWork::Start(
            F(), QString(), LongWork::OnCancel::Keep, [](Progress&) { throw PictureError("x"); },
            [&](const LongWork::Ended& e) {
                ended = e;
                // The failure is thrown again inside the continuation, and its text "x" must
                // arrive as one message box.
                e.Rethrow();
            });
        QTRY_VERIFY(ended.has_value());
        QVERIFY(!ended->completed && ended->failure);
        QCOMPARE(messages, QStringList({"x"}));
    }

    // A redraw runs on a worker too; it cannot be stopped halfway, so its
    // dialog has no cancel button, and nothing else runs meanwhile.
    void redrawOffTheGuiThread()
    {
        Open(WritePicture("redraw.png", 800, 600, PicPng));
        // Workers take one permit each at the gate, and each dialog gives one, so a worker goes on
        // once its dialog has been up.
        QSemaphore go;
        bool cancelButton = true;
        QString label;
        LongWork::SetDialogDelay(0);
        LongWork::SetWorkerGate([&] { go.acquire(); });
        LongWork::SetDialogShown([&](QProgressDialog& d) {
            cancelButton = d.findChild<QPushButton*>() != nullptr;
            // Taken: the next redraw shows it (once: that redraw has a dialog too).
            if (label.isEmpty()) F()->Button_P->click();
            // Set only after the check above: the second dialog finds the label filled and does
            // not click again, which would otherwise go on for ever.
            label = d.labelText();
            go.release();
        });
        F()->Button_P->click();
        SETTLE();
        QVERIFY(!cancelButton);
        QCOMPARE(label, QStringLiteral("表示しています…"));
        // The first click went to 110, the one made inside the dialog to 120. A click lost during
        // the redraw would leave 110.
        QCOMPARE(ratio, 120);
        QCOMPARE(F()->Label_P->text(), QStringLiteral(" 120%"));
        QVERIFY(F()->Label_T->text().startsWith("Time: "));
        const Bitmap24 shown = F()->Image1->Picture();
        // 120 % of 800x600, which is the view of the second redraw and not the first.
        QCOMPARE(QSize(shown.Width(), shown.Height()), QSize(960, 720));
        // The dialog had the keys; they are back with the window once it is gone.
        QTRY_VERIFY(F()->isActiveWindow());
        // The same bytes as a pass on the GUI thread.
        LongWork::SetWorkerGate(nullptr);
        LongWork::SetDialogShown(nullptr);
        // Draws directly on this thread with the same settings, as the reference for the worker's
        // result.
        ImgDisp();
        QVERIFY(F()->Image1->Picture() == shown);

        // While the first view of a new picture that must be whole first is
        // made, the window shows the old one whole: caption, viewport and view.
        const QString caption = F()->windowTitle();
        // Together with the caption this is the old picture's state, which must still be in place
        // while the new one is being drawn.
        const QSize viewport = F()->Image1->size();
        QStringList during;
        LongWork::SetWorkerGate([&] { go.acquire(); });
        // An open can show more than one dialog. The state is noted under the label for drawing
        // alone, but a permit is given for each, since each belongs to a worker held at the gate.
        LongWork::SetDialogShown([&](QProgressDialog& d) {
            if (d.labelText() == QStringLiteral("表示しています…"))
                during << F()->windowTitle() << Size(F()->Image1->size())
                       << QString::number(F()->Image1->Picture() == shown);
            go.release();
        });
        // A GIF, because its first view waits for the whole picture; a PNG would change the window
        // from its first rows already.
        Open(WritePicture("next.gif", 200, 100, PicGif));
        QCOMPARE(during, QStringList({caption, Size(viewport), "1"}));
        QCOMPARE(F()->Image1->size(), QSize(200, 100));
        QVERIFY(F()->windowTitle().contains("next.gif (200x100)"));
    }

    // The file of the command line, delivered while a redraw runs, waits for
    // it: the pass finishes on the picture and settings it started with, and
    // the open follows.
    void startupOpenDuringARedraw()
    {
        Open(WritePicture("first.png", 300, 200, PicPng));
        const QString next = WritePicture("next.png", 60, 40, PicPng);
        QSemaphore go;
        // exchange() returns the old value, so the first worker to arrive waits and later ones,
        // which belong to the open, pass.
        std::atomic<bool> held{false};
        LongWork::SetWorkerGate([&] {
            if (!held.exchange(true)) go.acquire(); // the redraw's worker only
        });
        QString during;
        // Runs in the redraw's wait; the note is queued behind the open.
        QTimer::singleShot(0, F(), [&] {
            // Called from the event loop while the redraw is held, the way a file named at start
            // can come in.
            OpenAtStart(QFile::encodeName(next).toStdString());
            QMetaObject::invokeMethod(
                F(),
                [&] {
                    // By the time this runs the open has had its turn and has either kept back or
                    // wrongly gone ahead; title and working picture show which.
                    during = F()->windowTitle() + " " + Size({bmp0->Width(), bmp0->Height()});
                    go.release();
                },
                Qt::QueuedConnection);
        });
        // Starts the redraw that is held. The timer set above fires while the window waits for it.
        F()->Button_EP->click();
        SETTLE();
        QCOMPARE(during, FileCaption("first.png", 300, 200) + " 300x200");
        // The open that was kept back starts once the redraw has ended, at a moment the test does
        // not control, so it is waited for.
        QTRY_COMPARE(F()->windowTitle(), FileCaption("next.png", 60, 40));
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
        const Bitmap24 shown = F()->Image1->Picture();
        QCOMPARE(QSize(shown.Width(), shown.Height()), QSize(60, 40));
        LongWork::SetWorkerGate(nullptr);
        ImgDisp();
        // A view mixed from the first picture's settings and the second one's pixels would differ
        // from this clean redraw.
        QVERIFY(F()->Image1->Picture() == shown);
    }

    // What reaches the window while long work runs, by kind: requests are
    // kept and run after it in order, view input too (the last of a key in
    // the place of the first); once the window closes, nothing kept runs.
    void gateWhileWorkRuns()
    {
        EventGate& g = F()->Gate();
        QStringList ran;
        // Makes a callable that notes its own name when it runs, so the list shows what the gate
        // ran and in which order. The name is copied into it because it is called much later.
        const auto note = [&ran](const QString& s) { return [&ran, s] { ran << s; }; };
        QSemaphore go;
        LongWork::SetDialogDelay(0);
        LongWork::SetWorkerGate([&] { go.acquire(); });
        // Runs one piece of held work and offers the gate five inputs while the dialog is up,
        // closing the window in between if asked.
        const auto during = [&](bool close) {
            LongWork::SetDialogShown([&, close](QProgressDialog&) {
                QVERIFY(!g.Open());
                // Enter() returns false when the call was not run at once; whether it is kept or
                // dropped shows after the work.
                QVERIFY(!g.Enter(EventGate::Kind::Request, note("open")));
                QVERIFY(!g.Enter(EventGate::Kind::ViewInput, note("zoom 1"), 1));
                QVERIFY(!g.Enter(EventGate::Kind::Request, note("drop")));
                QVERIFY(!g.Enter(EventGate::Kind::ViewInput, note("scroll"), 2));
                // The same key, 1, as "zoom 1". It takes over that entry's place in the queue, so
                // in the end "zoom 2" runs second and "zoom 1" not at all.
                QVERIFY(!g.Enter(EventGate::Kind::ViewInput, note("zoom 2"), 1));
                if (close) F()->close();
                go.release();
            });
            // The continuation writes this local, so the lambda must not return before it has run;
            // the wait below sees to that.
            bool done = false;
            LongWork::Start(
                F(), QStringLiteral("テスト"), LongWork::OnCancel::Keep, [](Progress&) {},
                [&](const LongWork::Ended& e) {
                    QVERIFY(e.completed);
                    QVERIFY(ran.isEmpty()); // not before the work's own end
                    done = true;
                });
            QTRY_VERIFY(done);
        };
        during(false);
        QTRY_COMPARE(ran, QStringList({"open", "zoom 2", "drop", "scroll"}));
        // With no work running the gate is open: the call runs inside Enter(), which then returns
        // true, so the next line can check it without waiting.
        QVERIFY(g.Enter(EventGate::Kind::Request, note("save")));
        QCOMPARE(ran.last(), QStringLiteral("save"));
        ran.clear();
        during(true);
        // After the close the queue has to become empty without running its entries; the list
        // cleared above stays empty.
        QTRY_COMPARE(g.Waiting(), 0);
        QVERIFY(ran.isEmpty());
        // A closed window takes no further requests, even though no work is running.
        QVERIFY(!g.Enter(EventGate::Kind::Request, note("after close")));
    }

    void openLargePicture()
    {
        Open(WritePicture("large.png", 4000, 3000, PicPng));
        // The picture stays at 100 % and is shown in part; it is not shrunk to fit the largest
        // viewport.
        QCOMPARE(F()->Image1->size(), QSize(1720, 880));
        QCOMPARE(Outer(), QSize(1750, 1000));
        QCOMPARE(F()->Edit_W->text() + " " + F()->Edit_H->text(), QStringLiteral("1720 880"));
        QVERIFY(F()->windowTitle().endsWith(" large.png (4000x3000) 【画像ﾄﾞﾗｯｸﾞで移動】"));
    }

    void openRefusedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("another extension") << "photo.jpg.bak";
        QTest::newRow("no dot") << "picture";
        // The extension must be looked for in the file name alone, not in the whole path, or the
        // folder's .png would let this one through.
        QTest::newRow("dot in the folder only") << "a.png/picture";
    }
    void openRefusedNames()
    {
        QFETCH(QString, name);
        // Makes the folder a.png for the last row; for the others the temporary folder exists
        // already.
        QDir(Dir()).mkpath(QFileInfo(Path(name)).path());
        SavePicture(Pattern(20, 20), Path(name), PicPng); // decodable, still refused
        Open(WritePicture("before.png", 40, 30, PicPng));
        // Zoomed once, so that a refusal that reset the view would show in the snapshot.
        F()->Button_P->click();
        SETTLE();
        const QString before = Snapshot();
        Open(Path(name));
        QCOMPARE(messages, QStringList({OpenRefusedMessage(Path(name))}));
        QCOMPARE(Snapshot(), before);
        QCOMPARE(F()->OpenDialogFileName, Path(name)); // the dialog keeps the path
        // Cancel changes nothing either.
        F()->FileOpen1->trigger();
        SETTLE();
        QCOMPARE(Snapshot(), before);
        // Still the one message from the refusal: a cancelled dialog says nothing.
        QCOMPARE(messages.size(), 1);
    }

    // A failed open reports the error and leaves every bit of the state.
    void failedOpenChangesNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        // The content column steers the setup: empty writes a valid PNG under the row's name, a
        // single "-" writes no file, anything else is written as it stands.
        QTest::newRow("PNG data named .bmp") << "wrong.bmp" << QByteArray();
        // The length of 16 counts the fifteen characters and the closing zero byte. The data
        // begins like a JPEG and then breaks off into text.
        QTest::newRow("damaged JPEG") << "broken.jpg" << QByteArray("\xff\xd8\xff\xe0 not really", 16);
        QTest::newRow("missing file") << "missing.gif" << QByteArray("-");
    }
    void failedOpenChangesNothing()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        if (content.isEmpty()) SavePicture(Pattern(20, 20), Path(name), PicPng);
        else if (content != "-") {
            QFile f(Path(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        Open(WritePicture("good.png", 40, 30, PicPng));
        // Zoom, drag and brightness are all set to something unusual, so the snapshot covers each
        // kind of view state.
        F()->Button_P->click();
        SETTLE();
        F()->Image1MouseDown(nullptr, Qt::LeftButton, {}, 10, 10);
        F()->Image1MouseUp(nullptr, Qt::LeftButton, {}, 20, 30);
        F()->Button_YP->click();
        SETTLE();
        const QString before = Snapshot();
        Open(Path(name));
        QCOMPARE(messages.size(), 1);
        // The message has to name the file, so that the user knows which one failed.
        QVERIFY2(messages[0].contains(name), qPrintable(messages[0]));
        QCOMPARE(Snapshot(), before);
        QCOMPARE(ratio, 110);
    }

    // Pictures decoded from the top down show their first view before their
    // last row, exactly the view of the whole picture; others wait for it.
    void firstViewBeforeTheLastRow_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("topDown"); // BMP rows stored top down
        QTest::addColumn<bool>("ahead");
        QTest::newRow("baseline JPEG") << int(PicJpg) << false << true;
        QTest::newRow("PNG") << int(PicPng) << false << true;
        QTest::newRow("WebP") << int(PicWebp) << false << true;
        QTest::newRow("BMP top down") << int(PicBmp) << true << true;
        // The file's first rows are the bottom of the picture, so the rows needed for the view at
        // the top come last.
        QTest::newRow("BMP bottom up") << int(PicBmp) << false << false;
        QTest::newRow("GIF") << int(PicGif) << false << false;
    }
    void firstViewBeforeTheLastRow()
    {
        QFETCH(int, type);
        QFETCH(bool, topDown);
        QFETCH(bool, ahead);
        const QString path = Path(QStringLiteral("big.") + (type == PicJpg    ? "jpg"
                                                            : type == PicPng  ? "png"
                                                            : type == PicWebp ? "webp"
                                                            : type == PicBmp  ? "bmp"
                                                                              : "gif"));
        // Written after the open before it, whose neighbours are decoded
        // ahead once it is shown: this one is to be read by the open itself.
        Open(WritePicture("before.png", 40, 30, PicPng));
        // Waits until the look-ahead has finished with the folder. Otherwise it might find the new
        // file first, and the open would take the finished picture from there without a first view
        // of its own.
        QTRY_VERIFY(F()->Walk()->AheadIdle());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(type == PicWebp ? NoisyWebp(2000, 1500)
                : topDown       ? TopDownBmp(EncodePicture(Pattern(2000, 1500), PicBmp))
                                : EncodePicture(Pattern(2000, 1500), type));
        f.close();
        // The counter keeps running over the life of the window, so the test looks at the
        // difference.
        const int before = F()->FirstViewsAhead();
        Open(path);
        QVERIFY(messages.isEmpty());
        QCOMPARE(F()->FirstViewsAhead() - before, ahead ? 1 : 0);
        Bitmap24 whole;
        // The reference is drawn from the completely decoded file with default settings, in the
        // largest viewport of 1720x880.
        RenderView(DecodePictureFile(QFile::encodeName(path), type), 1720, 880, ViewSettings{}, whole);
        QVERIFY(F()->Image1->Picture() == whole);
        QCOMPARE(F()->windowTitle(), FileCaption(QFileInfo(path).fileName(), 2000, 1500));
        QCOMPARE(F()->Edit_W->text() + " " + F()->Edit_H->text() + F()->Label_P->text() + F()->Label_YC->text() +
                     F()->Label_EC->text() + F()->Label_X->text() + F()->Label_Y->text(),
                 QStringLiteral("1720 880 100% 0.0 1 X: Y:"));
        QCOMPARE(Outer(), QSize(1750, 1000));
    }

    // Cut short below the rows of its first view: the view is shown, then
    // the picture is refused and everything of the one before comes back.
    // Cut short above them: the window has taken the new picture's size
    // already (from its first rows), and gives it back.
    void cutShortAfterTheFirstView_data()
    {
        QTest::addColumn<int>("type");
        // Nine tenths leave more rows than the first view needs; the smaller shares end above its
        // last row. For the BMP, nine tenths are about 1350 of the 1500 rows and two tenths about
        // 300.
        QTest::addColumn<int>("tenths"); // of the file that is there
        QTest::newRow("JPEG") << int(PicJpg) << 9;
        QTest::newRow("PNG") << int(PicPng) << 9;
        QTest::newRow("BMP top down") << int(PicBmp) << 9;
        QTest::newRow("JPEG, above the view's rows") << int(PicJpg) << 2;
        QTest::newRow("PNG, above the view's rows") << int(PicPng) << 5;
        QTest::newRow("BMP top down, above the view's rows") << int(PicBmp) << 2;
    }
    void cutShortAfterTheFirstView()
    {
        QFETCH(int, type);
        QFETCH(int, tenths);
        const QString path = Path(type == PicJpg ? "cut.jpg" : type == PicPng ? "cut.png" : "cut.bmp");
        const QByteArray whole = EncodePicture(Pattern(2000, 1500), type);
        const QByteArray bytes = type == PicBmp ? TopDownBmp(whole) : whole;
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes.left(bytes.size() * tenths / 10)); // the first view needs 882 of 1500 rows
        f.close();
        Open(WritePicture("good.png", 700, 500, PicPng));
        F()->Button_P->click();
        SETTLE();
        F()->Image1MouseDown(nullptr, Qt::LeftButton, {}, 10, 10);
        F()->Image1MouseUp(nullptr, Qt::LeftButton, {}, 20, 30);
        F()->Button_YP->click();
        SETTLE();
        const QString before = Snapshot();
        const QPoint at = F()->pos();
        const int ahead = F()->FirstViewsAhead();
        // 700x500 at 110 % is 770x550, so the window is well below the size the new picture asks
        // for and a change would be seen.
        const QSize outer = Outer();
        // Collects the greatest size seen during the open. It has to be caught on the way, because
        // the window is back to its old size by the time Open() returns.
        QSize largest = outer;
        F()->installEventFilter(this);
        resized_ = [&] { largest = largest.expandedTo(Outer()); };
        Open(path);
        // Emptied before the function's locals go out of scope, since the callable refers to them.
        resized_ = nullptr;
        F()->removeEventFilter(this);
        // The rows with nine tenths get a first view; those with five or two are cut off before it
        // is complete.
        QCOMPARE(F()->FirstViewsAhead() - ahead, tenths > 5 ? 1 : 0);
        // Shows that the window had already grown for the new picture in all rows, also where no
        // view was drawn.
        QCOMPARE(largest, QSize(1750, 1000)); // the new picture's window, before the message
        QCOMPARE(Outer(), outer);
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains(QStringLiteral("途中で切れています")), qPrintable(messages[0]));
        QCOMPARE(Snapshot(), before);
        QCOMPARE(F()->pos(), at);
        QCOMPARE(ratio, 110);
    }

    void saveEachFormat_data()
    {
        QTest::addColumn<QString>("name");
        // 0 for the lossless formats; JPEG and GIF lose a little, GIF more because it has at most
        // 256 colours.
        QTest::addColumn<double>("tolerance"); // mean difference per byte
        QTest::newRow("bmp") << "view.bmp" << 0.0;
        QTest::newRow("jpg") << "view.jpg" << 1.5;
        QTest::newRow("tif") << "view.tif" << 0.0;
        QTest::newRow("gif") << "view.gif" << 6.0;
        QTest::newRow("png") << "view.png" << 0.0;
    }
    void saveEachFormat()
    {
        QFETCH(QString, name);
        QFETCH(double, tolerance);
        Open(WritePicture("source.png", 400, 300, PicPng));
        // The saved file must hold the view and not the picture: 90 % of 400x300 is 360x270.
        F()->Button_M->click(); // 90 %
        SETTLE();
        F()->Image1MouseDown(nullptr, Qt::LeftButton, {}, 0, 0);
        F()->Image1MouseUp(nullptr, Qt::LeftButton, {}, 90, 0); // 100 picture pixels: grey band
        F()->Button_YP->click();
        SETTLE();
        const Bitmap24 view = F()->Image1->Picture();
        QCOMPARE(QSize(view.Width(), view.Height()), QSize(360, 270));
        const QString before = Snapshot();

        SaveAs(Path(name));
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
        // Read back through the program's own decoder, with the type taken from the name as an
        // open would do.
        const Bitmap24 saved = CnvToBmp(Path(name), OpenPictureType(Path(name)));
        QCOMPARE(QSize(saved.Width(), saved.Height()), QSize(360, 270));
        const double diff = MeanDiff(saved, view);
        QVERIFY2(diff <= tolerance, qPrintable(QString::number(diff)));
        // The drag moved the picture 90 screen pixels to the right, so columns 0 to 89 are
        // background. Column 45 lies in the middle of that band, and + 1 picks the second of its
        // three bytes.
        QCOMPARE(int(saved.ScanLine(100)[3 * 45 + 1]), 128); // the band is background
        QCOMPARE(Snapshot(), before); // saving changes nothing

        // Saving again replaces the file without a question.
        F()->Button_O->click();
        // Back at 100 % the view is 400 wide, so the width read below tells the second save from
        // the first.
        SETTLE();
        SaveAs(Path(name));
        QCOMPARE(CnvToBmp(Path(name), OpenPictureType(Path(name))).Width(), 400);
        QCOMPARE(QDir(Dir()).entryList({name + "*"}, QDir::Files), QStringList({name}));
    }

    void saveRefusedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("says");
        for (const char* n : {"view.jpeg", "view.tiff", "view", "view.webp"})
            QTest::newRow(n) << QString(n) << "保存画像が保存できる種類 (.bmp .jpg .tif .gif .png) ではありません。";
        // Only the letter case is wrong: that is what the message says.
        QTest::newRow("VIEW.PNG") << "VIEW.PNG" << "保存画像の拡張子は小文字で .png と書いてください。";
        // A mixed-case ending gets the hint about lower case, with the right spelling in the
        // message, instead of the list of supported kinds.
        QTest::newRow("view.Bmp") << "view.Bmp" << "保存画像の拡張子は小文字で .bmp と書いてください。";
    }
    void saveRefusedNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, says);
        Open(WritePicture("s.png", 30, 30, PicPng));
        SaveAs(Path(name));
        QCOMPARE(messages, QStringList({says + QLatin1Char('\n') + Path(name)}));
        // The refusal must come before anything is created at that path.
        QVERIFY(!QFileInfo::exists(Path(name)));
    }

    // The first save dialog starts in the folder of the picture shown, later
    // ones where the last save went.
    void firstSaveStartsInThePicturesFolder()
    {
        QDir(Dir()).mkpath(QStringLiteral("album"));
        // Starts the dialog without a remembered save, so that the folder has to come from the
        // picture.
        F()->SaveDialogFileName.clear();
        Open(WritePicture("album/a.png", 30, 30, PicPng));
        saveStarts.clear();
        // A cancelled dialog must not count as a save; the one after it would otherwise no longer
        // depend on the picture.
        SaveAs(QString()); // cancelled
        QCOMPARE(saveStarts, QStringList({Path("album")}));
        SaveAs(Path("album/b.png"));
        SaveAs(QString());
        // Once a save has gone through, its full path is where the next dialog starts.
        QCOMPARE(saveStarts.last(), Path("album/b.png"));
    }

    void saveBeforeAnyDisplayAndCancel()
    {
        SaveAs(Path("early.png"));
        QCOMPARE(messages, QStringList({QString::fromUtf8(NoViewMessage)}));
        QVERIFY(!QFileInfo::exists(Path("early.png")));
        Open(WritePicture("c.png", 30, 30, PicPng));
        F()->FileSave1->trigger(); // cancelled
        SETTLE();
        F()->FileSaveAs1->trigger();
        SETTLE();
        // Still the single message from the attempt without a picture, so neither of the later
        // triggers added one.
        QCOMPARE(messages.size(), 1);
    }

    // A save that fails leaves what was at the path and no temporary file.
    void failedSaveDamagesNothing()
    {
        Open(WritePicture("f.png", 30, 30, PicPng));
        // A folder that is not empty cannot be replaced by a file, so the save fails at the target
        // itself and not because of its name.
        QDir(Dir()).mkpath("target.png/keep");
        QDir(Dir()).mkpath("sub");
        // The listing before and after must agree, which would also reveal a temporary file under
        // an unforeseen name.
        const QStringList before = QDir(Dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        SaveAs(Path("target.png"));           // a folder of that name
        // Here the failure comes earlier than for the first path: there is no folder in which to
        // create the file.
        SaveAs(Path("nowhere/missing.png"));  // no such folder
        QCOMPARE(messages.size(), 2);
        QVERIFY(messages[0].contains("target.png"));
        QVERIFY(QFileInfo(Path("target.png/keep")).isDir());
        QCOMPARE(QDir(Dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    }

    void clipboardRoundTrip()
    {
        Open(WritePicture("clip.png", 200, 150, PicPng));
        F()->Button_P->click();
        SETTLE();
        F()->Button_YP->click();
        SETTLE();
        F()->Button_EP->click();
        SETTLE();
        const Bitmap24 view = F()->Image1->Picture();
        // Puts text on the clipboard first, so that the check for no text below proves that the
        // copy replaced the whole content.
        QGuiApplication::clipboard()->setText("replaced");
        F()->Button_Co->click();
        SETTLE();
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data->hasImage());
        QVERIFY(!data->hasText());
        QCOMPARE(data->imageData().value<QImage>().convertToFormat(QImage::Format_RGB888), ImageFromBitmap(view));
        QImage png;
        // A PNG version has to be offered beside the Qt image, for programs that ask for that
        // type.
        QVERIFY(png.loadFromData(data->data("image/png"), "PNG"));
        QCOMPARE(png.convertToFormat(QImage::Format_RGB888), ImageFromBitmap(view));

        F()->Button_Ci->click();
        SETTLE();
        QVERIFY(messages.isEmpty());
        QVERIFY(*bmp0 == view); // the adjustments are now part of the picture
        QCOMPARE(F()->windowTitle(), QStringLiteral("PelmoraAmber(") + QString::fromStdString(OS) +
                                         ") Clipboard (220x165) 【ドラッグで移動】");
        // Zoom, brightness and edge are already in the pixels taken over. Were the settings kept,
        // they would be applied a second time.
        QCOMPARE(std::make_tuple(ratio, dX, dY, CoefY, CoefE), std::make_tuple(100, 0, 0, 0.0, 1.0));
        // 110 % of 200x150; the copied view has become a picture of that size, shown at 100 %.
        QCOMPARE(F()->Image1->size(), QSize(220, 165));
        QCOMPARE(F()->Label_P->text() + F()->Label_X->text() + F()->Label_Y->text(), QStringLiteral(" 100% X: Y:"));
        F()->WaitForStatistics();
        QVERIFY(SigmaY > 0);
    }

    void clipinFormats_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("Qt image") << "application/x-qt-image";
        QTest::newRow("PNG") << "image/png";
        QTest::newRow("BMP") << "image/bmp";
    }
    void clipinFormats()
    {
        QFETCH(QString, format);
        // At 2100x1000 both sides exceed the largest viewport, so sizing after a paste is tested
        // along with the formats.
        const Bitmap24 picture = Pattern(2100, 1000); // larger than the screen allows
        auto* data = new QMimeData;
        if (format == "application/x-qt-image") data->setImageData(ImageFromBitmap(picture));
        else data->setData(format, EncodePicture(picture, format == "image/png" ? PicPng : PicBmp));
        // From here on the clipboard owns the data object.
        QGuiApplication::clipboard()->setMimeData(data);
        F()->Clipin->trigger();
        SETTLE();
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
        QVERIFY(*bmp0 == picture);
        QCOMPARE(F()->Image1->size(), QSize(1720, 880));
        QCOMPARE(Outer(), QSize(1750, 1000));
        QVERIFY(F()->windowTitle().endsWith(") Clipboard (2100x1000) 【ドラッグで移動】"));
    }

    void clipboardFailures()
    {
        // Clipout before the first display: reported, clipboard untouched.
        QGuiApplication::clipboard()->setText("kept");
        F()->Clipout->trigger();
        SETTLE();
        QCOMPARE(messages, QStringList({QString::fromUtf8(NoViewMessage)}));
        // A copy that fails must not empty the clipboard first.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
        // Clipin with only text: reported, nothing changes.
        Open(WritePicture("k.png", 30, 20, PicPng));
        F()->Button_P->click();
        SETTLE();
        // Taken with a zoomed picture; both failures below are measured against it.
        const QString before = Snapshot();
        F()->Clipin->trigger();
        SETTLE();
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[1], QString::fromUtf8(NoClipboardPictureMessage));
        QCOMPARE(Snapshot(), before);
        // Damaged picture data: the same.
        auto* data = new QMimeData;
        // The correct eight-byte PNG signature followed by text and the closing zero byte, 16 in
        // all: the format is recognised and the decoding then fails.
        data->setData("image/png", QByteArray("\x89PNG\r\n\x1a\n broken", 16));
        QGuiApplication::clipboard()->setMimeData(data);
        F()->Clipin->trigger();
        SETTLE();
        QCOMPARE(messages.size(), 3);
        QCOMPARE(Snapshot(), before);
    }

    void aboutBox()
    {
        Open(WritePicture("a.png", 30, 20, PicPng));
        const QString before = Snapshot();
        F()->HelpAbout1->trigger();
        SETTLE();
        // Opened a second time to show that the box can be used again after it was closed.
        F()->HelpAbout1->trigger();
        SETTLE();
        QCOMPARE(modalShown, 2);
        // In the centre of the screen, frame included, with no window manager.
        QCOMPARE(aboutPlace.center(), QGuiApplication::primaryScreen()->availableGeometry().center());
        // Element 0 is the title; 1 to 4 follow the order of the names in the showModal hook.
        const QStringList t = aboutTexts.split('|');
        QCOMPARE(t[0], QStringLiteral("バージョン情報"));
        QCOMPARE(t[1], QStringLiteral("製品名：PelmoraAmber(") + QString::fromStdString(OS) + ")");
        QCOMPARE(t[2], QStringLiteral("バージョン " PELMORA_VERSION));
        QVERIFY(t[3].startsWith("Copyright"));
        // The comment label must not be left with its bare caption word from the form.
        QVERIFY(!t[4].isEmpty() && t[4] != QStringLiteral("コメント"));
        QCOMPARE(Snapshot(), before);
        QVERIFY(AboutBox->findChild<QLabel*>("ProgramIcon")->pixmap().isNull());
    }

    void aboutBoxCloses_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("OK button") << 0;
        QTest::newRow("Enter") << 1;
        QTest::newRow("close box") << 2;
    }
    void aboutBoxCloses()
    {
        QFETCH(int, how);
        // Shown without a modal loop, so that the test itself can press keys and read the result.
        AboutBox->show();
        QVERIFY(QTest::qWaitForWindowExposed(AboutBox));
        // Return reaches the OK button only because it is the default button, which the second row
        // relies on.
        QCOMPARE(AboutBox->OKButton->isDefault(), true);
        if (how == 0) AboutBox->OKButton->click();
        if (how == 1) QTest::keyClick(AboutBox, Qt::Key_Return);
        if (how == 2) AboutBox->close();
        QVERIFY(!AboutBox->isVisible());
        // Closing the window by its frame counts as rejected, the other two ways as accepted.
        QCOMPARE(AboutBox->result(), how == 2 ? int(QDialog::Rejected) : int(QDialog::Accepted));
    }

    // ---- opened from outside, used with the hands' habits

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("file");
        QTest::newRow("nothing") << QStringList() << int(CommandLine::Run) << "";
        QTest::newRow("a file") << QStringList{"a.png"} << int(CommandLine::Run) << "a.png";
        QTest::newRow("several: the first") << QStringList{"a.png", "b.png"} << int(CommandLine::Run) << "a.png";
        QTest::newRow("help") << QStringList{"--help"} << int(CommandLine::Help) << "";
        // Options are recognised after a file name too, and the name found before them is kept.
        QTest::newRow("-h after a file") << QStringList{"a.png", "-h"} << int(CommandLine::Help) << "a.png";
        QTest::newRow("version") << QStringList{"--version"} << int(CommandLine::Version) << "";
        QTest::newRow("unknown option") << QStringList{"--zoom", "a.png"} << int(CommandLine::Usage) << "";
        // An unknown option outranks a valid one, whichever comes first, so a mistyped command
        // line is reported.
        QTest::newRow("unknown wins over help") << QStringList{"--help", "-x"} << int(CommandLine::Usage) << "";
        // After the double dash everything is a file name, even what looks like an option.
        QTest::newRow("a file after --") << QStringList{"--", "--help"} << int(CommandLine::Run) << "--help";
        QTest::newRow("a lone -") << QStringList{"-"} << int(CommandLine::Run) << "-";
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, action);
        QFETCH(QString, file);
        std::vector<std::string> a;
        for (const QString& s : args) a.push_back(s.toStdString());
        const CommandLine cl = ParseCommandLine(a);
        QCOMPARE(int(cl.action), action);
        QCOMPARE(QString::fromStdString(cl.file), file);
        // An error text goes with the Usage action and with no other.
        QCOMPARE(cl.error.empty(), action != CommandLine::Usage);
        QVERIFY(VersionText() == std::string("PelmoraAmber ") + PELMORA_VERSION + "\n");
    }

    // A file given at start ends exactly where the open dialog's answer does:
    // the same state, caption, sizes, view and messages; and its window is
    // first shown at the size it keeps.
    void argumentOpensAsTheDialog_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // empty: a picture; "-": no file; "fifo": a FIFO
        QTest::addColumn<int>("type");           // of the picture written
        QTest::newRow("PNG, upper case") << "PHOTO.PNG" << QByteArray() << int(PicPng);
        QTest::newRow("JPEG, rows before the window") << "photo.jpg" << QByteArray() << int(PicJpg);
        QTest::newRow("BMP, decoded by the window") << "scan.bmp" << QByteArray() << int(PicBmp);
        QTest::newRow("refused extension") << "scan.tiff" << QByteArray() << int(PicPng);
        QTest::newRow("damaged JPEG") << "broken.jpg" << QByteArray("\xff\xd8\xff\xe0 not really", 16) << 0;
        QTest::newRow("missing") << "missing.gif" << QByteArray("-") << 0;
        // Opening a FIFO for reading waits for a writer that does not come here, so the program
        // has to refuse it before it reads.
        QTest::newRow("FIFO") << "pipe.jpg" << QByteArray("fifo") << 0;
    }
    void argumentOpensAsTheDialog()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(int, type);
        if (content.isEmpty()) SavePicture(Pattern(700, 390), Path(name), type);
        else if (content == "fifo") QCOMPARE(::mkfifo(QFile::encodeName(Path(name)).constData(), 0600), 0);
        else if (content != "-") {
            QFile f(Path(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        // The dialog's way comes first and supplies the reference; what is started below has to
        // match it in state and messages.
        Open(Path(name));
        const QString viaDialog = Snapshot();
        const QStringList dialogMessages = messages;
        // The first window has to be gone before the program can be started a second time within
        // the test.
        ShutDown();
        FirstShow shown;
        StartWith(Path(name), shown);
        // The window appears after the start has been worked through, with a picture or with a
        // message, so the test waits for it instead of checking once.
        QTRY_VERIFY(F()->isVisible());
        QTRY_COMPARE(F()->OpenDialogFileName, Path(name)); // the next dialog starts there
        SETTLE();
        QCOMPARE(Snapshot(), viaDialog);
        QCOMPARE(messages, dialogMessages);
        // Size at the first show against the final one: a difference would mean that the user saw
        // the window jump.
        QCOMPARE(shown.size, F()->size());
    }

    // The file named at start, replaced while it was decoded ahead of the
    // window, is read again: the window shows what the file holds now.
    void argumentReplacedMeanwhileIsReadAgain()
    {
        const QString path = WritePicture("swap.png", 300, 200, PicPng);
        ShutDown();
        const std::string file = QFile::encodeName(path).toStdString();
        // Begun by the test and not by StartWith(), because the file has to be swapped between the
        // start of the decode and the making of the window.
        BeginStartDecode(file);
        const QString other = WritePicture("other.png", 120, 80, PicPng);
        // QFile::rename() does not overwrite an existing file, so the old one is removed first.
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(other, path));
        FirstShow shown;
        StartWith(path, shown, true);
        QTRY_COMPARE(F()->windowTitle(), FileCaption("swap.png", 120, 80));
        SETTLE();
        // The two pictures differ in size, so the pixels and the caption both tell which content
        // was used.
        QVERIFY(*bmp0 == Pattern(120, 80));
        QCOMPARE(shown.size, F()->size());
    }

    // A program closed before its window has opened the file named at start
    // stops that decode and waits for it, whatever it had reached.
    void argumentAbandonedBeforeTheOpen()
    {
        // Large enough that the decode is likely still at work when the program is shut down.
        const QString path = WritePicture("big.jpg", 3000, 2000, PicJpg);
        ShutDown();
        // Three stages at which to give up: right after the decode began, after the window was
        // made, and after the event loop has run for a while.
        for (int k = 0; k < 3; ++k) {
            BeginStartDecode(QFile::encodeName(path).toStdString());
            if (k > 0) CreateForms(false);
            if (k > 1) QTest::qWait(20);
            ShutDown();
        }
        // A normal start has to work after the abandoned ones, which shows that nothing of them
        // was left behind.
        Start();
    }

    // Names are bytes: one that is not UTF-8 opens, and a relative one is
    // taken from the current folder.
    void argumentBytesAndRelativeNames()
    {
        const QByteArray dir = QFile::encodeName(Dir());
        // The byte E9 followed by a dot is not valid UTF-8, so the name cannot pass through a
        // QString unharmed.
        const QByteArray name("caf\xe9.png");
        SavePicture(Pattern(40, 30), Path("plain.png"), PicPng);
        // The file is written under a plain name and renamed by the system call, which takes the
        // bytes as they are.
        QCOMPARE(::rename(QFile::encodeName(Path("plain.png")).constData(), (dir + '/' + name).constData()), 0);
        const QString cwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(Dir()));
        // A bare name without a folder, to be found by way of the current folder set above.
        OpenAtStart(name.toStdString());
        QTRY_VERIFY(!F()->OpenDialogFileName.isEmpty());
        SETTLE();
        // The current folder belongs to the whole process, so it is put back before the checks.
        QDir::setCurrent(cwd);
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
        QCOMPARE(F()->windowTitle(), FileCaption(QStringLiteral("caf\uFFFD.png"), 40, 30));
        // The dialog remembers the complete path, so it stays valid after the current folder has
        // changed back.
        QCOMPARE(F()->OpenDialogFileName, QFile::decodeName(dir + '/' + name));
        QCOMPARE(bmp0->Width(), 40);
        // A FIFO named like a picture is refused at once, not waited on.
        const QByteArray fifo = dir + "/pipe.png";
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        const QString before = Snapshot();
        F()->OpenPictureFile(fifo); // the refusal comes back from the open's work, as a message
        SETTLE();
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains("pipe.png"), qPrintable(messages[0]));
        QCOMPARE(Snapshot(), before);
    }

    void drop_data()
    {
        QTest::addColumn<QStringList>("urls"); // "text:..." for plain text instead
        QTest::addColumn<QString>("opened");   // file name now in the caption, "" for refused
        QTest::newRow("local file") << QStringList{"file://$DIR/a.png"} << "a.png";
        QTest::newRow("several: the first") << QStringList{"file://$DIR/b.png", "file://$DIR/a.png"} << "b.png";
        QTest::newRow("localhost") << QStringList{"file://localhost$DIR/a.png"} << "a.png";
        // %E9 is the raw byte in the file's name. It must reach the file system unchanged, while
        // the caption shows a replacement character for it.
        QTest::newRow("not UTF-8") << QStringList{"file://$DIR/caf%E9.png"} << "caf\uFFFD.png";
        QTest::newRow("remote") << QStringList{"https://example.org/a.png"} << "";
        // The first address decides. A later local file does not rescue a drop that begins with a
        // remote one.
        QTest::newRow("remote first") << QStringList{"sftp://host/a.png", "file://$DIR/a.png"} << "";
        QTest::newRow("another host") << QStringList{"file://elsewhere.example$DIR/a.png"} << "";
        QTest::newRow("plain text") << QStringList{"text:a.png"} << "";
    }
    void drop()
    {
        QFETCH(QStringList, urls);
        QFETCH(QString, opened);
        SavePicture(Pattern(30, 20), Path("a.png"), PicPng);
        SavePicture(Pattern(50, 10), Path("b.png"), PicPng);
        SavePicture(Pattern(20, 20), Path("plain.png"), PicPng);
        // Made in two steps for the same reason as in argumentBytesAndRelativeNames(): the byte
        // cannot be written through a QString.
        QVERIFY(::rename(QFile::encodeName(Path("plain.png")).constData(),
                         (QFile::encodeName(Dir()) + "/caf\xe9.png").constData()) == 0);
        Open(WritePicture("before.png", 40, 30, PicPng));
        F()->Button_P->click();
        SETTLE();
        const QString before = Snapshot();

        auto* data = new QMimeData; // the event's, as a drag would hold it
        QList<QUrl> list;
        // A copy of each entry, since replace() changes the string in place.
        for (QString u : urls) {
            if (u.startsWith("text:")) data->setText(u.mid(5));
            else list << QUrl::fromEncoded(u.replace("$DIR", Dir()).toUtf8());
        }
        if (!list.isEmpty()) data->setUrls(list);
        // Dropped anywhere: the picture and the edit box leave it to the window.
        QVERIFY(!F()->Image1->acceptDrops() && !F()->Edit_S1->acceptDrops() && F()->acceptDrops());
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(F(), &enter);
        // Accepting the drag is what makes a desktop offer the drop at all. Unusable content is
        // accepted here too, so that the refusal can be explained by a message.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(100, 100), Qt::CopyAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(F(), &drop);
        // Deleted before the open has finished, as a real drag would do, so the window must have
        // taken what it needs during the event.
        delete data;
        QVERIFY(drop.isAccepted());
        if (opened.isEmpty()) {
            // The message comes after the event has been handled and not from within it, hence the
            // wait.
            QTRY_COMPARE(messages, QStringList({QString::fromUtf8(DropRefusedMessage)}));
            QCOMPARE(Snapshot(), before);
        } else {
            QTRY_VERIFY(F()->windowTitle().contains(opened + " ("));
            QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
            QCOMPARE(std::make_tuple(ratio, dX, dY), std::make_tuple(100, 0, 0));
        }
    }

    // The wheel over the picture or anywhere else in the window: one grid step
    // a notch about the pointer, then the zoom's sizing and redraw.
    void wheel_data()
    {
        QTest::addColumn<int>("r");
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<QPoint>("pointer"); // in Image1's pixels
        QTest::addColumn<QList<int>>("deltas");
        QTest::addColumn<int>("newRatio");
        QTest::addColumn<QPoint>("newOffset");
        // The offset changes by pointer * 100 / new ratio - pointer * 100 / old ratio, cut toward
        // zero, which keeps the picture point under the pointer nearly in place. For 50: 45.45 -
        // 50 = -4.5, so -4; for 40: 36.36 - 40 = -3.6, so -3.
        QTest::newRow("up at 100%") << 100 << QPoint(0, 0) << QPoint(50, 40) << QList<int>{120} << 110
                                    << QPoint(-4, -3);
        // The other way: 50 * 100 / 90 is 55.56, so +5, and 40 gives 44.44, so +4.
        QTest::newRow("down at 100%") << 100 << QPoint(0, 0) << QPoint(50, 40) << QList<int>{-120} << 90
                                      << QPoint(5, 4);
        // At tiny ratios one screen pixel covers many picture pixels: 3 * 100 / 2 - 3 * 100 = 150
        // - 300 = -150.
        QTest::newRow("up from 1%") << 1 << QPoint(0, 0) << QPoint(3, 2) << QList<int>{120} << 2
                                    << QPoint(-150, -100);
        QTest::newRow("down at 1%: the end") << 1 << QPoint(2, 3) << QPoint(3, 2) << QList<int>{-120} << 1
                                             << QPoint(2, 3);
        QTest::newRow("up at 10000%: the end") << 10000 << QPoint(-7, 4) << QPoint(300, 200) << QList<int>{120}
                                               << 10000 << QPoint(-7, 4);
        // 1000 pixels are 10.53 picture pixels at 9500 % and 10 at 10000 %. The difference of half
        // a pixel is cut to nothing, so the offset stays.
        QTest::newRow("up to 10000%") << 9500 << QPoint(-3, 0) << QPoint(1000, 800) << QList<int>{120} << 10000
                                      << QPoint(-3, 0);
        QTest::newRow("at the corner") << 200 << QPoint(7, 7) << QPoint(0, 0) << QList<int>{120} << 220
                                       << QPoint(7, 7);
        // A pointer above the picture has a negative y; the same calculation applies: -40 gives
        // -36.36 + 40 = 3.6, so +3.
        QTest::newRow("over the tool bar") << 100 << QPoint(0, 0) << QPoint(30, -40) << QList<int>{120} << 110
                                           << QPoint(-2, 3);
        // Both notches are worked out as one zoom from 100 to 120: 41.67 - 50 = -8.3, so -8. Two
        // separate steps would lose a fraction each and give -4 and -3.
        QTest::newRow("two notches at once") << 100 << QPoint(0, 0) << QPoint(50, 0) << QList<int>{240} << 120
                                             << QPoint(-8, 0);
        // 120 units make a notch. Three events of 40 are added up, and the third brings the step.
        QTest::newRow("fine wheel, a notch in thirds") << 100 << QPoint(0, 0) << QPoint(50, 40)
                                                       << QList<int>{40, 40, 40} << 110 << QPoint(-4, -3);
        // 40 + 60 = 100 stays short of a notch, so neither the ratio nor the offset may change.
        QTest::newRow("fine wheel, not yet a notch") << 100 << QPoint(1, 1) << QPoint(50, 40) << QList<int>{40, 60}
                                                     << 100 << QPoint(1, 1);
    }
    void wheel()
    {
        QFETCH(int, r);
        QFETCH(QPoint, offset);
        QFETCH(QPoint, pointer);
        QFETCH(QList<int>, deltas);
        QFETCH(int, newRatio);
        QFETCH(QPoint, newOffset);
        Open(WritePicture("w.png", 2000, 1000, PicPng));
        ratio = r;
        dX = offset.x();
        dY = offset.y();
        // The globals were set past the controls, so viewport and view are brought up to date
        // before the wheel is turned.
        F()->ImgResize();
        ImgDisp();
        F()->Image1MouseDown(nullptr, Qt::LeftButton, {}, 1, 1); // the read-out stays as it is
        // Ends the press without a release, because a release would apply the sizes again and
        // could move the picture.
        mouse_down = false;
        const QString readout = F()->Label_X->text();
        // The part after " shown=" is the size and hash of the view, enough to see whether the
        // picture was drawn anew.
        const QString shownBefore = Snapshot().section(" shown=", 1);
        for (int d : deltas) {
            // Where the picture and the tool bars pass it on to: the window.
            const QPointF at = F()->Image1->mapTo(F(), QPointF(pointer));
            // The amount goes into the angle delta, the vertical one; the pixel delta stays empty,
            // as with an ordinary mouse wheel.
            QWheelEvent e(at, F()->mapToGlobal(at), QPoint(), QPoint(0, d), Qt::NoButton, {}, Qt::NoScrollPhase,
                          false);
            QCoreApplication::sendEvent(F(), &e);
        }
        SETTLE();
        QCOMPARE(ratio, newRatio);
        QCOMPARE(QPoint(dX, dY), newOffset);
        // The same layout function the window's sizing is expected to follow, given the picture,
        // the new ratio and the screen.
        const Layout l = ResizeLayout(2000, 1000, newRatio, {1920, 1080});
        QCOMPARE(F()->Image1->size(), QSize(l.image.w, l.image.h));
        QCOMPARE(Outer(), QSize(l.window.w, l.window.h));
        QCOMPARE(F()->Label_P->text(), QStringLiteral(" %1%").arg(newRatio));
        QCOMPARE(F()->Label_X->text(), readout);
        const bool redrawn = Snapshot().section(" shown=", 1) != shownBefore;
        // At either end of the grid and below a full notch the view must stay as it was.
        QCOMPARE(redrawn, newRatio != r || newOffset != offset);
        QVERIFY(messages.isEmpty());
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<int>("newRatio");
        QTest::addColumn<QPoint>("newOffset"); // from (3, 2) at 200 % on a 400x300 picture
        const int shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier, keypad = Qt::KeypadModifier;
        QTest::newRow("+") << int(Qt::Key_Plus) << shift << 220 << QPoint(3, 2);
        QTest::newRow("Ctrl++") << int(Qt::Key_Plus) << ctrl << 220 << QPoint(3, 2);
        QTest::newRow("keypad +") << int(Qt::Key_Plus) << keypad << 220 << QPoint(3, 2);
        QTest::newRow("-") << int(Qt::Key_Minus) << 0 << 190 << QPoint(3, 2);
        QTest::newRow("Ctrl+-") << int(Qt::Key_Minus) << ctrl << 190 << QPoint(3, 2);
        // The key does what the button for the original size does: it sets 100 % and clears the
        // offset too.
        QTest::newRow("0") << int(Qt::Key_0) << 0 << 100 << QPoint(0, 0);
        QTest::newRow("Ctrl+0") << int(Qt::Key_0) << ctrl << 100 << QPoint(0, 0);
        // Plus with Alt held is left to others; ratio and offset stay as they were.
        QTest::newRow("Alt++ is not ours") << int(Qt::Key_Plus) << int(Qt::AltModifier) << 200 << QPoint(3, 2);
        // The viewport is 800x600 at 200 %: a tenth is 80x60 control pixels,
        // 40x30 picture pixels.
        QTest::newRow("Right") << int(Qt::Key_Right) << 0 << 200 << QPoint(-37, 2);
        // The arrows move the view, so the picture goes the other way: Left adds 40 to 3 and makes
        // 43, Right takes 40 away and makes -37.
        QTest::newRow("Left") << int(Qt::Key_Left) << 0 << 200 << QPoint(43, 2);
        QTest::newRow("Down") << int(Qt::Key_Down) << 0 << 200 << QPoint(3, -28);
        QTest::newRow("Up") << int(Qt::Key_Up) << 0 << 200 << QPoint(3, 32);
        // One screen pixel at 200 % is half a picture pixel, cut to 0.
        QTest::newRow("Shift+Right: a pixel at 200% is none") << int(Qt::Key_Right) << shift << 200 << QPoint(3, 2);
        QTest::newRow("Ctrl+Right is not ours") << int(Qt::Key_Right) << ctrl << 200 << QPoint(3, 2);
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(int, newRatio);
        QFETCH(QPoint, newOffset);
        Open(WritePicture("k.png", 400, 300, PicPng));
        // Ten steps of 10 lead from 100 to 200.
        for (int i = 0; i < 10; ++i) F()->Button_P->click();
        QCOMPARE(ratio, 200);
        dX = 3;
        dY = 2;
        ImgDisp();
        const QString before = Snapshot();
        Press(Qt::Key(key), Qt::KeyboardModifiers(mods));
        SETTLE();
        QCOMPARE(ratio, newRatio);
        QCOMPARE(QPoint(dX, dY), newOffset);
        // A key that is not taken, or that comes to nothing, must leave the complete state as it
        // was, not just ratio and offset.
        if (newRatio == 200 && newOffset == QPoint(3, 2)) QCOMPARE(Snapshot(), before);
        else QCOMPARE(F()->Image1->Picture().Width(), F()->Image1->width()); // redrawn
        QVERIFY(messages.isEmpty());
    }

    // An arrow key re-applies the sizes like a drag's release; Shift moves
    // one screen pixel, which is a picture pixel at 100 %.
    void keysScrollLikeADrag()
    {
        Open(WritePicture("s.png", 300, 200, PicPng));
        F()->Edit_W->setText("5"); // what a release would find in the boxes
        Press(Qt::Key_Right, Qt::ShiftModifier);
        SETTLE();
        QCOMPARE(dX, -1);
        // The box asked for 5, and the least width of 10 applies as with the mouse; the height
        // still comes from the other box.
        QCOMPARE(F()->Image1->size(), QSize(10, 200));
        QCOMPARE(F()->Edit_W->text(), QStringLiteral("10"));
        QCOMPARE(Outer(), QSize(560, 320));
        QCOMPARE(F()->Image1->Picture().Width(), 10);
        Press(Qt::Key_Left); // a tenth of 10 is one pixel
        SETTLE();
        // One to the right and one to the left cancel out, because the step follows the viewport's
        // new width and not the picture's.
        QCOMPARE(dX, 0);
    }

    // The keys work with the focus where the window puts it (a tool button,
    // which would take the arrows for itself) and belong to an edit box
    // while it has the focus.
    void keysAndFocus()
    {
        Open(WritePicture("f.png", 100, 100, PicPng));
        Press(Qt::Key_Left);
        SETTLE();
        Press(Qt::Key_Minus);
        SETTLE();
        // A tenth of the 100 wide viewport gives the 10, and the minus key then lowers the ratio
        // to 90 without touching the offset.
        QCOMPARE(std::make_tuple(ratio, dX, dY), std::make_tuple(90, 10, 0));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(F()->ToolButton1));
        F()->Edit_S1->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(F()->Edit_S1));
        // Plus and 0 are typed into the box as text, and Left moves its cursor.
        for (Qt::Key k : {Qt::Key_Plus, Qt::Key_0, Qt::Key_Left}) Press(k);
        Press(Qt::Key_Plus, Qt::ControlModifier);
        SETTLE();
        // Ctrl with plus is not passed on from the edit box as a zoom either.
        QCOMPARE(std::make_tuple(ratio, dX, dY), std::make_tuple(90, 10, 0));
        QCOMPARE(F()->Edit_S1->text(), QStringLiteral("+0"));
        // The program's own shortcuts keep their meaning.
        openAnswers << QString();
        Press(Qt::Key_O, Qt::ControlModifier);
        SETTLE();
        // The queued empty answer is gone, so Ctrl+O reached the open dialog although an edit box
        // had the focus.
        QVERIFY(openAnswers.isEmpty());
    }

    // After the exit action nothing reaches the working bitmap, not even
    // events that were queued before it.
    void exitClosesTheHandlers()
    {
        Open(WritePicture("e.png", 30, 20, PicPng));
        const QString before = Snapshot();
        // Queued before the exit but delivered after it, the way a quick click just before closing
        // would be.
        QMetaObject::invokeMethod(F()->ImgInc, &QAction::trigger, Qt::QueuedConnection);
        QMetaObject::invokeMethod(F()->Button_YP, &QPushButton::click, Qt::QueuedConnection);
        F()->FileExit1->trigger();
        SETTLE();
        QVERIFY(F()->Exiting());
        QVERIFY(!F()->isVisible());
        // Delivers what was queued above. From here on each way into the window is tried once:
        // action, mouse, wheel, keys, drop and the file named at start.
        QCoreApplication::processEvents();
        F()->Clipin->trigger();
        SETTLE();
        QTest::mouseClick(F()->Image1, Qt::LeftButton, {}, QPoint(3, 3));
        SETTLE();
        QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, {}, Qt::NoScrollPhase,
                          false);
        QCoreApplication::sendEvent(F()->Image1, &wheel);
        QTest::keyClick(F(), Qt::Key_Plus);
        SETTLE();
        QTest::keyClick(F(), Qt::Key_Right);
        SETTLE();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(Path("e.png"))});
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(F(), &drop);
        OpenAtStart(QFile::encodeName(Path("e.png")).toStdString());
        QCoreApplication::processEvents();
        // The window object still exists after the exit action, so its state can be read and has
        // to equal the one from before.
        QCOMPARE(Snapshot(), before);
        QVERIFY(messages.isEmpty());
    }
};

int main(int argc, char** argv) { return RunWindowTests<WindowTest>(argc, argv); }

#include "tst_window.moc"
