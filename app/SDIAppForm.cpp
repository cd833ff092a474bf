#include "SDIAppForm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QThread>
#include <QSysInfo>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "AboutBox.h"
#include "AppHooks.h"
#include "FolderWalk.h"
#include "Formats.h"
#include "ImgDisp.h"
#include "LongWork.h"
#include "PictureIO.h"
#include "State.h"
#include "Version.h"
#include "ViewMath.h"

TSDIAppForm* SDIAppForm = nullptr;

const char* const NoViewMessage = "表示画像がありません。";
const char* const DropRefusedMessage = "ドロップできるのは、このコンピューターにある画像ファイルだけです。";

namespace {

const QString DialogFilter = QStringLiteral("画像ファイル (*.bmp *.jpg *.tif *.gif *.png)|*.bmp; *.jpg; *.tif; *.gif; *.png;");

// The dialogs take "description (patterns)"; the description already holds
// the patterns.
QString DialogFilterForQt(const QString& filter) { return filter.section(QLatin1Char('|'), 0, 0); }

QString Tag() { return QString::fromStdString(OS); }

// The clipboard's data for a decode on a worker: each read happens on the GUI
// thread (the clipboard is not thread-safe), which serves it from its event
// loop while the work runs. Only what the decode asks for is fetched.
class ClipboardOnGuiThread : public QMimeData {
public:
    explicit ClipboardOnGuiThread(QStringList formats) : formats_(std::move(formats)) {}
    QStringList formats() const override { return formats_; }
    bool hasFormat(const QString& mime) const override { return formats_.contains(mime); }

protected:
    QVariant retrieveData(const QString& mime, QMetaType) const override
    {
        QVariant v;
        const auto read = [&] {
            const QMimeData* d = QGuiApplication::clipboard()->mimeData();
            if (!d || !d->hasFormat(mime)) return;
            if (mime == QLatin1String("application/x-qt-image")) v = d->imageData();
            else v = d->data(mime);
        };
        if (QThread::currentThread() == qApp->thread()) read();
        else QMetaObject::invokeMethod(qApp, read, Qt::BlockingQueuedConnection);
        return v;
    }

private:
    QStringList formats_;
};

} // namespace

QString StartCaption(const QString& fileName)
{
    return QStringLiteral("PelmoraAmber(") + Tag() + QStringLiteral(") ") + fileName +
           QStringLiteral(" 【画像ﾄﾞﾗｯｸﾞで移動】");
}

QString FileCaption(const QString& fileName, int w, int h)
{
    return QStringLiteral("PelmoraAmber(") + Tag() + QStringLiteral(") ") + fileName + QStringLiteral(" (") +
           QString::number(w) + QStringLiteral("x") + QString::number(h) + QStringLiteral(") ") +
           QStringLiteral("【画像ﾄﾞﾗｯｸﾞで移動】");
}

QString ClipboardCaption(int w, int h)
{
    return QStringLiteral("PelmoraAmber(") + Tag() + QStringLiteral(") Clipboard") + QStringLiteral(" (") +
           QString::number(w) + QStringLiteral("x") + QString::number(h) + QStringLiteral(") ") +
           QStringLiteral("【ドラッグで移動】");
}

// ---------------------------------------------------------------- TImage

TImage::TImage(TSDIAppForm* form, QWidget* parent) : QWidget(parent), form_(form)
{
    setObjectName(QStringLiteral("Image1"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TImage::SetPicture(const Bitmap24& view)
{
    std::unique_ptr<ViewFrame> frame = TakeSpareFrame();
    frame->Assign(view);
    SetFrame(std::move(frame));
}

void TImage::SetFrame(std::unique_ptr<ViewFrame> frame)
{
    // Drawn as it stands: the frame's words are what the raster paints
    // without converting (and what a window's backing store holds).
    QImage shown;
    if (!frame->Empty()) {
        shown = QImage(frame->Bits(), frame->Width(), frame->Height(), static_cast<qsizetype>(frame->StrideBytes()),
                       QImage::Format_RGB32);
        shown.setDevicePixelRatio(form_->Scale());
    }
    shown_ = std::move(shown);
    spare_ = std::move(frame_);
    frame_ = std::move(frame);
    ++views_;
    update();
}

std::unique_ptr<ViewFrame> TImage::TakeSpareFrame()
{
    return spare_ ? std::move(spare_) : std::make_unique<ViewFrame>();
}

Bitmap24 TImage::Picture() const { return frame_ ? frame_->ToBitmap24() : Bitmap24(); }

void TImage::SetDeviceSize(int w, int h)
{
    deviceW_ = w;
    deviceH_ = h;
    const double s = form_->Scale();
    resize(ViewportLogical(w, s), ViewportLogical(h, s));
}

int TImage::DeviceWidth() const { return deviceW_ >= 0 ? deviceW_ : DeviceLength(width(), form_->Scale()); }
int TImage::DeviceHeight() const { return deviceH_ >= 0 ? deviceH_ : DeviceLength(height(), form_->Scale()); }

void TImage::paintEvent(QPaintEvent* e)
{
    // The control paints all of itself (it is opaque): the view, and the
    // window's colour where there is none, so nothing is painted beneath it
    // first.
    QPainter p(this);
    const QBrush background = palette().brush(QPalette::Window);
    if (shown_.isNull()) {
        p.fillRect(e->rect(), background);
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // One view pixel on one device pixel at any desktop scale.
    const double s = form_->Scale();
    shown_.setDevicePixelRatio(s);
    p.drawImage(QPointF(0, 0), shown_);
    // Beside and below the view, where the control is wider or taller.
    const double right = shown_.width() / s, bottom = shown_.height() / s;
    if (right < width()) p.fillRect(QRectF(right, 0, width() - right, height()), background);
    if (bottom < height()) p.fillRect(QRectF(0, bottom, right, height() - bottom), background);
    paintedView_ = views_;
}

namespace {
// The pointer in device pixels of the view.
int DevicePixel(double logical, double scale) { return static_cast<int>(std::floor(logical * scale)); }
} // namespace

void TImage::mousePressEvent(QMouseEvent* e)
{
    if (form_->Exiting() || LongWork::Busy()) return;
    const double s = form_->Scale();
    const int x = DevicePixel(e->position().x(), s);
    const int y = DevicePixel(e->position().y(), s);
    RunHandler([&] { form_->Image1MouseDown(this, e->button(), e->modifiers(), x, y); });
}

void TImage::mouseReleaseEvent(QMouseEvent* e)
{
    if (form_->Exiting() || LongWork::Busy()) return;
    const double s = form_->Scale();
    const int x = DevicePixel(e->position().x(), s);
    const int y = DevicePixel(e->position().y(), s);
    RunHandler([&] { form_->Image1MouseUp(this, e->button(), e->modifiers(), x, y); });
}

// ---------------------------------------------------------------- TSDIAppForm

TSDIAppForm::TSDIAppForm(QWidget* parent)
    : QMainWindow(parent), statistics_(std::make_unique<PictureStatistics>(this))
{
    SDIAppForm = this;
    BuildLayout();

    OpenDialogFilter = DialogFilter + QStringLiteral("\r\n");
    SaveDialogFilter = DialogFilter + QStringLiteral("\r\n");

    setAcceptDrops(true);
    BindViewKeys();
    walk_ = new FolderWalk(this);

    // Placed and sized as laid out; the menu bar lies outside the client area.
    move(197, 111);
    resize(544, 261 + menuBar()->sizeHint().height());

    FunctionSetting();
}

TSDIAppForm::~TSDIAppForm()
{
    statistics_->Abandon(); // it reads bmp0, which outlives the form only briefly
    if (DisplayTarget == this) DisplayTarget = nullptr;
    if (SDIAppForm == this) SDIAppForm = nullptr;
}

void TSDIAppForm::Bind(QAction* action, void (TSDIAppForm::*handler)(QObject*))
{
    connect(action, &QAction::triggered, this, [this, action, handler] {
        if (!HandlersOpen()) return;
        RunHandler([&] { (this->*handler)(action); });
    });
}

// While long work runs, a second request is ignored rather than interleaved.
bool TSDIAppForm::HandlersOpen() const { return !exiting_ && !LongWork::Busy(); }

void TSDIAppForm::closeEvent(QCloseEvent* e)
{
    // Closing the window stops long work instead of waiting for it.
    if (LongWork::Busy()) LongWork::Cancel();
    QMainWindow::closeEvent(e);
}

void FunctionSetting()
{
    TSDIAppForm* f = SDIAppForm;
    const QString name = QFileInfo(f->OpenDialogFileName).fileName();
    f->setWindowTitle(StartCaption(name));
    for (QWidget* w : std::initializer_list<QWidget*>{f->Image1, f->ToolButton1, f->ToolButton2, f->Button_P,
                                                      f->Button_M, f->Button_R, f->Button_O, f->Button_Ci,
                                                      f->Button_Co, f->Button_YP, f->Button_YM, f->Button_EP,
                                                      f->Button_EM})
        w->setEnabled(true);
    f->Edit_W->setEnabled(false);
    f->Edit_H->setEnabled(false);
    f->OpenDialogFilter = DialogFilter;
    f->SaveDialogFilter = DialogFilter;
}

// ---------------------------------------------------------------- sizing

double TSDIAppForm::Scale() const { return devicePixelRatioF(); }

Size2 TSDIAppForm::ScreenSize() const
{
    const QScreen* s = screen();
    const QSize z = s ? s->geometry().size() : QSize(0, 0);
    const double k = Scale();
    return {DeviceLength(z.width(), k), DeviceLength(z.height(), k)};
}

void TSDIAppForm::SetOuterSize(int w, int h)
{
    // The frame is known once the window system has shown the window; before
    // that, and with no window manager, there is none.
    const QSize frame = frameGeometry().size() - geometry().size();
    const double s = Scale();
    const QSize outer(WindowLogical(w, s), WindowLogical(h, s));
    resize(std::max(0, outer.width() - frame.width()), std::max(0, outer.height() - frame.height()));
    // A window reaching past the work area would hide rows and columns of the view.
    if (const QScreen* scr = screen()) {
        const QRect a = scr->availableGeometry();
        const QPoint at = frameGeometry().topLeft();
        const Point2 p = KeepInside({at.x(), at.y()}, {outer.width(), outer.height()},
                                    {a.x(), a.y(), a.width(), a.height()});
        if (p.x != at.x() || p.y != at.y()) move(p.x, p.y);
    }
}

QSize TSDIAppForm::ClientSize() const { return centralWidget()->size(); }

void TSDIAppForm::ImgResize()
{
    const Layout l = ResizeLayout(bmp0->Width(), bmp0->Height(), ratio, ScreenSize(), ScaledLimits(Scale()));
    Image1->SetDeviceSize(l.image.w, l.image.h);
    SetOuterSize(l.window.w, l.window.h);
    Label_P->setText(QStringLiteral(" ") + QString::number(ratio) + QStringLiteral("%"));
    Edit_W->setText(QString::number(Image1->DeviceWidth()));
    Edit_H->setText(QString::number(Image1->DeviceHeight()));
}

// ---------------------------------------------------------------- zoom

void TSDIAppForm::ImgIncExecute(QObject*)
{
    ratio = ratio + Calc_StepRatio(0, ratio);
    ImgResize();
    ImgDispInBackground();
}

void TSDIAppForm::ImgDecExecute(QObject*)
{
    ratio = ratio - Calc_StepRatio(1, ratio);
    ImgResize();
    ImgDispInBackground();
}

void TSDIAppForm::OrgExecute(QObject*)
{
    dX = 0;
    dY = 0;
    ratio = 100;
    ImgResize();
    ImgDispInBackground();
}

// ---------------------------------------------------------------- drag

void TSDIAppForm::Image1MouseDown(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y)
{
    sX = X;
    sY = Y;
    mouse_down = true;
    Label_X->setText(QStringLiteral(" X:") + QString::number(PictureCoord(X, ratio, dX)));
    Label_Y->setText(QStringLiteral(" Y:") + QString::number(PictureCoord(Y, ratio, dY)));
}

void TSDIAppForm::Image1MouseUp(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y)
{
    if (mouse_down) {
        dX = DraggedOffset(dX, sX, X, ratio);
        dY = DraggedOffset(dY, sY, Y, ratio);
        ApplyBoxSizes();
        ImgDispInBackground();
    }
    mouse_down = false;
}

void TSDIAppForm::ApplyBoxSizes()
{
    // The boxes hold the last sizes shown; empty before the first.
    auto boxValue = [](const QLineEdit* e, int current) {
        bool ok = false;
        const int v = e->text().toInt(&ok, 10);
        return e->text().isEmpty() || !ok ? current : v;
    };
    const Layout l =
        ReleaseLayout({boxValue(Edit_W, Image1->DeviceWidth()), boxValue(Edit_H, Image1->DeviceHeight())},
                      ScreenSize(), ScaledLimits(Scale()));
    Image1->SetDeviceSize(l.image.w, l.image.h);
    SetOuterSize(l.window.w, l.window.h);
    Edit_W->setText(QString::number(Image1->DeviceWidth()));
    Edit_H->setText(QString::number(Image1->DeviceHeight()));
}

// ---------------------------------------------------------------- wheel and keys

void TSDIAppForm::Image1MouseWheel(QObject*, Qt::KeyboardModifiers, int X, int Y, int WheelDelta)
{
    const int notches = WheelNotches(&wheelPending_, WheelDelta);
    if (notches == 0) return;
    // One step of the grid a notch; the offsets move once for all of them,
    // so that one truncation is all the point under the pointer can drift.
    const int old = ratio;
    for (int k = 0; k < std::abs(notches); ++k) {
        const int next = notches > 0 ? ratio + Calc_StepRatio(0, ratio) : ratio - Calc_StepRatio(1, ratio);
        if (next == ratio) break; // an end of the grid
        ratio = next;
    }
    dX = ZoomedOffset(dX, X, old, ratio);
    dY = ZoomedOffset(dY, Y, old, ratio);
    ImgResize();
    ImgDispInBackground();
}

void TSDIAppForm::wheelEvent(QWheelEvent* e)
{
    // Reaches here from every child that has no use for the wheel.
    e->accept();
    if (exiting_ || LongWork::Busy() || e->angleDelta().y() == 0) return;
    // The pointer in device pixels of the view, as for the drag.
    const QPointF p = Image1->mapFrom(this, e->position());
    const int x = DevicePixel(p.x(), Scale());
    const int y = DevicePixel(p.y(), Scale());
    RunHandler([&] { Image1MouseWheel(this, e->modifiers(), x, y, e->angleDelta().y()); });
}

void TSDIAppForm::ScrollView(int x, int y)
{
    dX = DraggedOffset(dX, 0, x, ratio);
    dY = DraggedOffset(dY, 0, y, ratio);
    ApplyBoxSizes();
    ImgDispInBackground();
}

bool TSDIAppForm::FormKeyDown(QObject*, int Key, Qt::KeyboardModifiers Shift)
{
    // Keys typed into an edit box are its own.
    if (qobject_cast<QLineEdit*>(QApplication::focusWidget())) return false;
    const Qt::KeyboardModifiers mods = Shift & ~Qt::KeypadModifier;
    // '+' takes Shift on many keyboards; Alt and Meta combinations belong to others.
    if (mods & ~(Qt::ControlModifier | Qt::ShiftModifier)) return false;
    switch (Key) {
    case Qt::Key_Plus:
        ImgInc->trigger();
        return true;
    case Qt::Key_Minus:
        ImgDec->trigger();
        return true;
    case Qt::Key_0:
        Org->trigger();
        return true;
    default:
        break;
    }
    if (mods & Qt::ControlModifier) return false;
    // As scroll bars would: Right shows more of the right side, so the
    // picture moves left, as a drag to the left would move it.
    const bool fine = mods & Qt::ShiftModifier;
    const int across = ScrollLength(Image1->DeviceWidth(), fine);
    const int down = ScrollLength(Image1->DeviceHeight(), fine);
    switch (Key) {
    case Qt::Key_Left: ScrollView(across, 0); return true;
    case Qt::Key_Right: ScrollView(-across, 0); return true;
    case Qt::Key_Up: ScrollView(0, down); return true;
    case Qt::Key_Down: ScrollView(0, -down); return true;
    default: return false;
    }
}

void TSDIAppForm::BindViewKeys()
{
    // Shortcuts rather than key presses: a focused tool button would take the
    // arrows for moving the focus, while an edit box still keeps its keys.
    const Qt::KeyboardModifiers none, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_Plus, none},  {Qt::Key_Plus, shift},  {Qt::Key_Plus, ctrl},  {Qt::Key_Plus, ctrl | shift},
        {Qt::Key_Minus, none}, {Qt::Key_Minus, ctrl},  {Qt::Key_0, none},     {Qt::Key_0, ctrl},
        {Qt::Key_Left, none},  {Qt::Key_Left, shift}, {Qt::Key_Right, none}, {Qt::Key_Right, shift},
        {Qt::Key_Up, none},    {Qt::Key_Up, shift},    {Qt::Key_Down, none},  {Qt::Key_Down, shift},
    };
    for (const auto& [key, mods] : keys) {
        auto* sc = new QShortcut(QKeySequence(QKeyCombination(mods, key)), this);
        auto run = [this, key, mods] {
            if (!exiting_ && !LongWork::Busy()) RunHandler([&] { FormKeyDown(this, key, mods); });
        };
        connect(sc, &QShortcut::activated, this, run);
        // "+" typed with Shift can match both of its shortcuts: one runs.
        connect(sc, &QShortcut::activatedAmbiguously, this, run);
    }
}

// ---------------------------------------------------------------- adjustments

void TSDIAppForm::WaitForStatistics() { statistics_->Finish(); }

// The brightness steps are multiples of SigmaY: they wait for it.
void TSDIAppForm::Button_YPClick(QObject*)
{
    WaitForStatistics();
    CoefY = std::min(3.0, CoefY + 0.1);
    ImgDispInBackground();
}

void TSDIAppForm::Button_YMClick(QObject*)
{
    WaitForStatistics();
    CoefY = std::max(-3.0, CoefY - 0.1);
    ImgDispInBackground();
}

void TSDIAppForm::Button_EPClick(QObject*)
{
    CoefE = std::min(20.0, CoefE + 1.0);
    ImgDispInBackground();
}

void TSDIAppForm::Button_EMClick(QObject*)
{
    CoefE = std::max(-3.0, CoefE - 1.0);
    ImgDispInBackground();
}

void TSDIAppForm::RstExecute(QObject*)
{
    CoefY = 0;
    CoefE = 1.0;
    ImgDispInBackground();
}

// ---------------------------------------------------------------- pictures in

void TSDIAppForm::NewPicture(Bitmap24&& picture, const QString& caption)
{
    // Only a decoded picture resets the view: a failure before this point
    // has changed nothing.
    statistics_->Abandon(); // they belong to the picture that goes now
    dX = 0;
    dY = 0;
    ratio = 100;
    walk_->Replacing(*bmp0, picture);
    *bmp0 = std::move(picture);
    InitAve();
    // The first view is made at the size ImgResize is about to give the
    // viewport, and everything of the new picture is shown at once after it:
    // while the pass runs the window still shows the old picture whole.
    const Layout l = ResizeLayout(bmp0->Width(), bmp0->Height(), ratio, ScreenSize(), ScaledLimits(Scale()));
    ImgDispInBackground(l.image.w, l.image.h);
    ImgResize();
    setWindowTitle(caption);
    Label_X->setText(QStringLiteral(" X:"));
    Label_Y->setText(QStringLiteral(" Y:"));
    // The first view does not use them; it is painted while they are computed.
    statistics_->Start(*bmp0);
}

void TSDIAppForm::FileOpen1Execute(QObject*)
{
    const QString path = Hooks.openFile(this, DialogFilterForQt(OpenDialogFilter), OpenDialogFileName);
    if (path.isEmpty()) return;
    OpenPictureFile(QFile::encodeName(path));
}

void TSDIAppForm::OpenPictureFile(const QByteArray& nativePath)
{
    // The text of the name, for the extension and the caption; a byte that is
    // not UTF-8 shows as a replacement character there, and the file is still
    // read by its own bytes.
    const QString path = QFile::decodeName(nativePath);
    OpenDialogFileName = path;
    const int type = OpenPictureType(path);
    if (type == PicNone) {
        Hooks.message(QString::fromUtf8(OpenRefusedMessage));
        return;
    }
    std::optional<Bitmap24> picture = walk_->Open(nativePath, type);
    if (!picture) return; // cancelled: nothing has changed
    const QString caption = FileCaption(QFileInfo(path).fileName(), picture->Width(), picture->Height());
    NewPicture(std::move(*picture), caption);
}

// ---------------------------------------------------------------- drop

namespace {
// A file URL of this computer: no host, localhost or this machine's name.
bool IsLocalFile(const QUrl& url)
{
    if (!url.isLocalFile()) return false;
    const QString host = url.host();
    return host.isEmpty() || host == QLatin1String("localhost") ||
           host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}
} // namespace

void TSDIAppForm::FormDragDrop(QObject*, const QList<QUrl>& Urls)
{
    if (Urls.isEmpty() || !IsLocalFile(Urls.first())) {
        Hooks.message(QString::fromUtf8(DropRefusedMessage));
        return;
    }
    // The path's own bytes: a URL carries a name that is not UTF-8 percent-encoded.
    OpenPictureFile(QByteArray::fromPercentEncoding(Urls.first().path(QUrl::FullyEncoded).toLatin1()));
}

void TSDIAppForm::dragEnterEvent(QDragEnterEvent* e)
{
    // Anything is taken, so that what cannot be opened gets its message.
    if (!exiting_) e->acceptProposedAction();
}

void TSDIAppForm::dragMoveEvent(QDragMoveEvent* e)
{
    if (!exiting_) e->acceptProposedAction();
}

void TSDIAppForm::dropEvent(QDropEvent* e)
{
    if (exiting_) return;
    e->acceptProposedAction();
    const QList<QUrl> urls = e->mimeData()->hasUrls() ? e->mimeData()->urls() : QList<QUrl>();
    // After the drop has ended: the program the drag came from waits for it.
    QMetaObject::invokeMethod(
        this,
        [this, urls] {
            if (!exiting_ && !LongWork::Busy()) RunHandler([&] { FormDragDrop(this, urls); });
        },
        Qt::QueuedConnection);
}

void TSDIAppForm::ClipinExecute(QObject*)
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard->mimeData();
    if (!data) throw PictureError(NoClipboardPictureMessage);
    const ClipboardOrigin origin = clipboard->ownsClipboard() ? ClipboardOrigin::ThisProcess : OriginOf(*data);
    const ClipboardOnGuiThread clip(data->formats());
    Bitmap24 picture;
    if (!LongWork::Run(this, QStringLiteral("クリップボードから取得しています…"), LongWork::OnCancel::Discard,
                       [&](Progress& p) {
                           if (!p.Step(0, 0)) throw PictureCancelled();
                           picture = BitmapFromMimeData(clip, &p, origin);
                       }))
        return;
    const QString caption = ClipboardCaption(picture.Width(), picture.Height());
    walk_->Leave();
    NewPicture(std::move(picture), caption);
}

// ---------------------------------------------------------------- pictures out

Bitmap24 TSDIAppForm::ShownPicture() const
{
    Bitmap24 view = Image1->Picture();
    if (view.Empty()) throw PictureError(NoViewMessage);
    return view;
}

void TSDIAppForm::FileSave1Execute(QObject*)
{
    const QString path = Hooks.saveFile(this, DialogFilterForQt(SaveDialogFilter), SaveDialogFileName);
    if (path.isEmpty()) return;
    SaveDialogFileName = path;
    const Bitmap24 view = ShownPicture();
    const int type = SavePictureType(path);
    if (type == PicNone) {
        Hooks.message(QString::fromUtf8(SaveRefusedMessage));
        return;
    }
    // A save that is written stays written; a cancel before that leaves the old file.
    LongWork::Run(this, QStringLiteral("保存しています…"), LongWork::OnCancel::Keep, [&](Progress& p) {
        if (!p.Step(0, 0)) throw PictureCancelled();
        SavePicture(view, path, type, &p);
    });
}

void TSDIAppForm::ClipoutExecute(QObject*)
{
    const Bitmap24 view = ShownPicture();
    auto* data = new QMimeData;
    // Qt's own image for Qt programs (the platform offers it as PNG, BMP and
    // more on request), and PNG bytes for everyone else.
    data->setImageData(ImageFromBitmap(view));
    data->setData(QStringLiteral("image/png"), EncodePicture(view, PicPng));
    QGuiApplication::clipboard()->setMimeData(data);
}

// ---------------------------------------------------------------- shell

void TSDIAppForm::HelpAbout1Execute(QObject*)
{
    AboutBox->ProductName->setText(QStringLiteral("製品名：PelmoraAmber(") + Tag() + QStringLiteral(")"));
    AboutBox->Version->setText(QStringLiteral("バージョン " PELMORA_VERSION));
    AboutBox->Copyright->setText(QString::fromUtf8(CopyrightLine));
    AboutBox->Comments->setText(QString::fromUtf8(CommentsLine));
    AboutBox->FitLabels();
    AboutBox->CentreOn(screen());
    Hooks.showModal(*AboutBox);
}

void TSDIAppForm::FileExit1Execute(QObject*)
{
    // bmp0 is released once the event loop has ended (ShutDown); until then
    // every event that is still queued finds the handlers closed.
    exiting_ = true;
    close();
}

// ---------------------------------------------------------------- display

namespace {
// Stands in for the form during a pass on a worker: the viewport size taken
// beforehand, every call kept to be made on the GUI thread afterwards.
class RecordingSink : public DisplaySink {
public:
    // `frame`: the form's spare frame, taken on the GUI thread beforehand.
    RecordingSink(int w, int h, std::unique_ptr<ViewFrame> frame) : w_(w), h_(h), frame_(std::move(frame)) {}
    int ImageWidth() const override { return w_; }
    int ImageHeight() const override { return h_; }
    void SetImage(Bitmap24&& view) override
    {
        auto kept = std::make_shared<Bitmap24>(std::move(view));
        calls_.push_back([kept](DisplaySink& s) { s.SetImage(std::move(*kept)); });
    }
    std::unique_ptr<ViewFrame> LendFrame() override { return std::move(frame_); }
    void ShowFrame(std::unique_ptr<ViewFrame> frame) override
    {
        auto kept = std::make_shared<std::unique_ptr<ViewFrame>>(std::move(frame));
        calls_.push_back([kept](DisplaySink& s) { s.ShowFrame(std::move(*kept)); });
    }
    void SetCoefLabels(const std::string& yc, const std::string& ec) override
    {
        calls_.push_back([yc, ec](DisplaySink& s) { s.SetCoefLabels(yc, ec); });
    }
    void SetTimeLabel(const std::string& text) override
    {
        calls_.push_back([text](DisplaySink& s) { s.SetTimeLabel(text); });
    }
    void ShowMessage(const std::string& text) override
    {
        calls_.push_back([text](DisplaySink& s) { s.ShowMessage(text); });
    }
    void Replay(DisplaySink& to)
    {
        for (auto& call : calls_) call(to);
        calls_.clear();
    }

private:
    int w_, h_;
    std::unique_ptr<ViewFrame> frame_;
    std::vector<std::function<void(DisplaySink&)>> calls_;
};
} // namespace

void TSDIAppForm::ConnectDisplay() { DisplayTarget = this; }

void TSDIAppForm::ImgDispInBackground(int w, int h)
{
    if (DisplayTarget != this) {
        ImgDisp();
        return;
    }
    RecordingSink recording(w >= 0 ? w : ImageWidth(), h >= 0 ? h : ImageHeight(), LendFrame());
    DisplayTarget = &recording;
    struct Restore {
        TSDIAppForm* form;
        RecordingSink& r;
        ~Restore()
        {
            // The form as the display again, and what the pass gave it, also
            // after a failure.
            DisplayTarget = form;
            r.Replay(*form);
        }
    } restore{this, recording};
    // A redraw cannot be undone halfway: no cancel button.
    LongWork::Run(this, QStringLiteral("表示しています…"), LongWork::OnCancel::Keep, [](Progress&) { ImgDisp(); },
                  false);
}


int TSDIAppForm::ImageWidth() const { return Image1->DeviceWidth(); }
int TSDIAppForm::ImageHeight() const { return Image1->DeviceHeight(); }
void TSDIAppForm::SetImage(Bitmap24&& view) { Image1->SetPicture(view); }
std::unique_ptr<ViewFrame> TSDIAppForm::LendFrame() { return Image1->TakeSpareFrame(); }
void TSDIAppForm::ShowFrame(std::unique_ptr<ViewFrame> frame) { Image1->SetFrame(std::move(frame)); }

void TSDIAppForm::SetCoefLabels(const std::string& yc, const std::string& ec)
{
    Label_YC->setText(QString::fromStdString(yc));
    Label_EC->setText(QString::fromStdString(ec));
}

void TSDIAppForm::SetTimeLabel(const std::string& text) { Label_T->setText(QString::fromStdString(text)); }
void TSDIAppForm::ShowMessage(const std::string& text) { Hooks.message(QString::fromStdString(text)); }
