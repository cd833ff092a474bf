// Pictures in and out through files: open, drop and save.
#include "SDIAppForm.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSysInfo>
#include <QTimer>

#include "AppHooks.h"
#include "FileActions.h"
#include "FolderWalk.h"
#include "Formats.h"
#include "ImgDisp.h"
#include "InfoPanel.h"
#include "LongWork.h"
#include "OpenTiming.h"
#include "PictureIO.h"
#include "StartDecode.h"
#include "State.h"
#include "ViewMath.h"

namespace {
// The window of a start with a file appears by then, sized or not: before
// the progress panel of long work would.
constexpr int kShowAtTheLatestMs = 250;
} // namespace

const char* const NoViewMessage = "表示画像がありません。";
const char* const DropRefusedMessage = "ドロップできるのは、このコンピューターにある画像ファイルだけです。";
const char* const OverwriteOriginalQuestion =
    "保存先は、表示している画像を開いたファイルです。\n上書きすると元の画像は失われます。上書きしますか？";

namespace {
// The dialogs take "description (patterns)"; the description already holds
// the patterns.
QString DialogFilterForQt(const QString& filter) { return filter.section(QLatin1Char('|'), 0, 0); }
} // namespace

// ---------------------------------------------------------------- pictures in

void TSDIAppForm::NewPicture(PictureSnapshot picture, const QString& caption, bool viewShown, std::function<void()> then)
{
    // Only a decoded picture resets the view: a failure before this point
    // has changed nothing.
    StopPlayback(); // no frame of the old picture after this
    statistics_->Abandon(); // they belong to the picture that goes now
    dX = 0;
    dY = 0;
    ratio = 100;
    loader_->Replacing(CurrentPicture(), *picture, walk_->Folder().Active());
    walk_->AskAhead();
    SetPicture(std::move(picture));
    openedFrom_.reset(); // a file's open sets it again
    info_->Follow({}, PicNone, bmp0->Width(), bmp0->Height()); // a file's open names its file after
    actions_->Opened({});
    InitAve();
    const auto rest = [this, caption, then] {
        ImgResize();
        ShowIfWaiting();
        setWindowTitle(caption);
        Label_X->setText(QStringLiteral(" X:"));
        Label_Y->setText(QStringLiteral(" Y:"));
        // The first view does not use them; it is painted while they are computed.
        statistics_->Start(CurrentPicture());
        if (then) then();
    };
    // The first view is made at the size ImgResize is about to give the
    // viewport, and everything of the new picture is shown at once after it:
    // while the pass runs the window still shows the old picture whole.
    if (viewShown) {
        rest();
        return;
    }
    const Layout l = Sizing().Of(bmp0->Width(), bmp0->Height(), ratio);
    ImgDispInBackground(l.image.w, l.image.h, rest);
    // Not seen yet: the window takes its size and memory while the view is drawn.
    if (showWhenSized_) SizeBeforeShown(l);
}

void TSDIAppForm::FileOpen1Execute(QObject*)
{
    // Every type it opens first, and so the entry chosen at the start; then one per type.
    QStringList filters = OpenDialogFilters();
    filters[0] = DialogFilterForQt(OpenDialogFilter);
    const QString path = Hooks.openFile(this, filters.join(QStringLiteral(";;")), OpenDialogFileName);
    if (path.isEmpty()) return;
    OpenPictureFile(QFile::encodeName(path));
}

void TSDIAppForm::OpenPictureFile(const QByteArray& nativePath)
{
    // The walk learns when the open has ended, however it ends: a step asked
    // for meanwhile goes on from there.
    walk_->OpenBegins();
    try {
        StartOpen(nativePath);
    } catch (...) {
        walk_->OpenEnded();
        throw;
    }
}

// What an open carries from its start to its end.
struct TSDIAppForm::Opening {
    QByteArray nativePath;
    int type = PicNone;
    QString name;
    std::optional<FileStamp> stamp;
    std::unique_ptr<FirstViewAhead> ahead;
    bool timed = true; // the open's stopwatch still runs
    ~Opening()
    {
        if (timed) OpenTiming::Disarm();
    }
};

void TSDIAppForm::StartOpen(const QByteArray& nativePath)
{
    // The text of the name, for the extension and the caption; a byte that is
    // not UTF-8 shows as a replacement character there, and the file is still
    // read by its own bytes.
    const QString path = QFile::decodeName(nativePath);
    OpenDialogFileName = path;
    const int type = OpenPictureType(path);
    if (type == PicNone) {
        ShowIfWaiting();
        Hooks.message(OpenRefusedMessage(QDir::toNativeSeparators(path)));
        walk_->OpenEnded();
        return;
    }
    const auto o = std::make_shared<Opening>();
    // Which file this is and how it looked, taken once before it is read:
    // saving over it asks first, the trash and the turns act only on the
    // file as read, and a picture decoded ahead is taken only while its
    // file is unchanged.
    o->stamp = StampOfFile(nativePath);
    o->nativePath = nativePath;
    o->type = type;
    o->name = QFileInfo(path).fileName();
    // Pictures decoded from the top down show their first view as soon as
    // its rows are there; the rest decodes behind it.
    ViewSettings first;
    if (FirstViewSettings(first))
        o->ahead = std::make_unique<FirstViewAhead>(
            this, Sizing(), first, Image1->TakeSpareFrame(), [this](const Layout& l) { SizeForFirstView(l); },
            [this, name = o->name](FirstView&& v) { ShowFirstView(std::move(v), name); });
    loader_->Load(nativePath, type, o->stamp, o->ahead.get(),
                  [this, o](PictureLoader::Loaded&& loaded) { EndOpen(o, std::move(loaded)); });
}

void TSDIAppForm::EndOpen(const std::shared_ptr<Opening>& o, PictureLoader::Loaded&& loaded)
{
    if (loaded.reached) walk_->Reached(o->nativePath, loaded.failure != nullptr);
    const auto end = [&](bool accepted) {
        if (!o->ahead) return false;
        if (std::unique_ptr<ViewFrame> frame = o->ahead->UnusedFrame()) Image1->ReturnSpareFrame(std::move(frame));
        o->ahead.reset();
        return EndFirstView(accepted);
    };
    if (loaded.failure || !loaded.picture) {
        // Refused: the old picture's view comes back before the message;
        // cancelled: nothing has changed.
        end(false);
        ShowIfWaiting();
        walk_->OpenEnded();
        if (loaded.failure) std::rethrow_exception(loaded.failure);
        return;
    }
    const bool viewShown = end(true);
    const QString caption = FileCaption(o->name, loaded.picture->Width(), loaded.picture->Height());
    NewPicture(std::move(loaded.picture), caption, viewShown, [this, o] {
        info_->Follow(o->nativePath, o->type, bmp0->Width(), bmp0->Height());
        OpenTiming::FirstView(Image1->ViewCount());
        OpenTiming::PictureWhole();
        o->timed = false;
        openedFrom_ = o->stamp;
        actions_->Opened(o->nativePath, o->stamp);
        walk_->OpenEnded();
        StartPlayback(o->nativePath, o->type, o->stamp);
    });
}

void TSDIAppForm::Cover()
{
    if (covered_) return;
    covered_ = std::make_unique<Covered>(Covered{windowTitle(), Label_P->text(), Edit_W->text(), Edit_H->text(),
                                                 Label_X->text(), Label_Y->text(), Label_YC->text(),
                                                 Label_EC->text(), Label_T->text(), pos(), size(),
                                                 sizedByHand_, Image1->SavedSizes()});
}

void TSDIAppForm::SizeForFirstView(const Layout& l)
{
    // Only the window: the old view, its boxes and labels stay until the
    // new view replaces them. The window system's round trip, the exposure
    // and the paint of the larger window (its new memory touched) then run
    // while the decoder goes on, and the view's own paint finds them done.
    if (KeepsItsWindow()) return;
    Cover();
    sizedByHand_ = false;
    SetOuterSize(l.window.w, l.window.h);
    // A window not seen yet gets its memory now, and is shown with its view
    // in one paint.
    PrepareHiddenWindow();
}

void TSDIAppForm::ShowFirstView(FirstView&& view, const QString& fileName)
{
    Cover();
    covered_->viewShown = true;
    // As NewPicture and the display pass leave them for the whole picture.
    ApplyLayout(view.layout, view.settings.ratio);
    setWindowTitle(FileCaption(fileName, view.pictureW, view.pictureH));
    Label_X->setText(QStringLiteral(" X:"));
    Label_Y->setText(QStringLiteral(" Y:"));
    SetCoefLabels(FormatCoefY(view.settings.CoefY), FormatCoefE(view.settings.CoefE));
    SetTimeLabel(FormatElapsed(view.ticks));
    Image1->SetFrame(std::move(view.frame));
    ++firstViewsAhead_;
    OpenTiming::FirstView(Image1->ViewCount());
    // A decode begun at start waits for this view to be on the screen.
    Image1->WhenPainted([this] { loader_->ViewOnScreen(); });
    ShowIfWaiting();
}

void TSDIAppForm::AdoptStartDecode(std::unique_ptr<StartDecode> decode) { loader_->Adopt(std::move(decode)); }

void TSDIAppForm::SizeBeforeShown(const Layout& l)
{
    if (isVisible()) return;
    sizedByHand_ = false;
    SetOuterSize(l.window.w, l.window.h);
    PrepareHiddenWindow();
}

void TSDIAppForm::ShowWhenSized()
{
    if (isVisible()) return;
    showWhenSized_ = true;
    // A picture that gives its size only when whole (or a slow file) does
    // not keep the window away: it then appears as it is, and takes the
    // picture's size with the picture.
    QTimer::singleShot(kShowAtTheLatestMs, this, [this] { ShowIfWaiting(); });
}

void TSDIAppForm::ShowIfWaiting()
{
    if (!showWhenSized_) return;
    showWhenSized_ = false;
    if (exiting_) return;
    PrepareHiddenWindow();
    // Its frame, where a window manager draws one, is known only from now on.
    fitFrameOnce_ = lastFrame_.isEmpty();
    show();
}

bool TSDIAppForm::EndFirstView(bool accepted)
{
    if (!covered_) return false;
    const std::unique_ptr<Covered> c = std::move(covered_);
    if (accepted) return c->viewShown;
    if (c->viewShown) Image1->ShowPrevious();
    Image1->RestoreSizes(c->image);
    PutWindowBack(c->at, c->size, c->byHand);
    setWindowTitle(c->caption);
    Label_P->setText(c->p);
    Edit_W->setText(c->w);
    Edit_H->setText(c->h);
    Label_X->setText(c->x);
    Label_Y->setText(c->y);
    Label_YC->setText(c->yc);
    Label_EC->setText(c->ec);
    Label_T->setText(c->t);
    return false;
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
    if (!gate_.Closing()) e->acceptProposedAction();
}

void TSDIAppForm::dragMoveEvent(QDragMoveEvent* e)
{
    if (!gate_.Closing()) e->acceptProposedAction();
}

void TSDIAppForm::dropEvent(QDropEvent* e)
{
    if (gate_.Closing()) return;
    e->acceptProposedAction();
    const QList<QUrl> urls = e->mimeData()->hasUrls() ? e->mimeData()->urls() : QList<QUrl>();
    // After the drop has ended: the program the drag came from waits for it.
    QMetaObject::invokeMethod(
        this,
        [this, urls] {
            gate_.Enter(EventGate::Kind::Request, [this, urls] { FormDragDrop(this, urls); });
        },
        Qt::QueuedConnection);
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
    // The first save starts in the folder of the picture opened last.
    const QString start = SaveDialogFileName.isEmpty() && !OpenDialogFileName.isEmpty()
                              ? QFileInfo(OpenDialogFileName).absolutePath()
                              : SaveDialogFileName;
    const QString path = Hooks.saveFile(this, DialogFilterForQt(SaveDialogFilter), start);
    if (path.isEmpty()) return;
    SaveDialogFileName = path;
    Bitmap24 view = ShownPicture();
    const int type = SavePictureType(path);
    if (type == PicNone) {
        Hooks.message(SaveRefusedMessage(QDir::toNativeSeparators(path)));
        return;
    }
    // The view is a smaller or changed copy of the picture: replacing the file
    // it came from (by any name or link) loses the original.
    const std::optional<FileStamp> target = openedFrom_ ? StampOfFile(QFile::encodeName(path)) : std::nullopt;
    if (target && target->SameFile(*openedFrom_) &&
        !Hooks.ask(this, QString::fromUtf8(OverwriteOriginalQuestion)))
        return;
    // A save that is written stays written; a cancel before that leaves the old file.
    const auto shown = std::make_shared<const Bitmap24>(std::move(view));
    LongWork::Start(
        this, QStringLiteral("保存しています…"), LongWork::OnCancel::Keep,
        [shown, path, type](Progress& p) {
            if (!p.Step(0, 0)) throw PictureCancelled();
            SavePicture(*shown, path, type, &p);
        },
        [](const LongWork::Ended& ended) { ended.Rethrow(); });
}
