/*
 * Walks through the pictures of a folder by keys and mouse buttons, with the neighbours of the
 * current one decoded ahead. A step finds its target in folder_ and goes through the form's
 * OpenPictureFile, which comes back to Open for the picture. Replacing must follow while the old
 * picture is still there: it may take that one over for later, and moves what Open noted in the
 * opening fields to the shown fields. Leave ends the walk before a picture that is not from a file
 * comes in.
 */
#include "FolderWalk.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QShortcut>
#include <QTimer>

#include "AppHooks.h"
#include "LongWork.h"
#include "PictureIO.h"
#include "SDIAppForm.h"

const char* const FolderWalk::FirstNote = "最初の画像です。";
const char* const FolderWalk::LastNote = "最後の画像です。";

namespace {
// Long enough to be read, short enough not to be in the way.
constexpr int kNoteMs = 1500;
} // namespace

FolderWalk::FolderWalk(TSDIAppForm* form)
    : QObject(form), form_(form), ahead_(DecodeAheadBudget(PhysicalMemoryBytes()))
{
    // A sibling of Image1, not its child, so that Image1's geometry and the note's position share
    // one coordinate system in ShowNote.
    note_ = new QLabel(form_->Image1->parentWidget());
    note_->setObjectName(QStringLiteral("WalkNote"));
    note_->setAttribute(Qt::WA_TransparentForMouseEvents);
    note_->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 170); color: white; padding: 6px 12px;"
                                        " border-radius: 4px;"));
    note_->hide();
    noteTimer_ = new QTimer(this);
    noteTimer_->setSingleShot(true);
    noteTimer_->setInterval(kNoteMs);
    connect(noteTimer_, &QTimer::timeout, note_, &QWidget::hide);
    BindKeys();
    // The back and forward buttons are pressed over any of the window's widgets.
    qApp->installEventFilter(this);
}

FolderWalk::~FolderWalk()
{
    // qApp is null once the application object is gone.
    if (qApp) qApp->removeEventFilter(this);
}

void FolderWalk::BindKeys()
{
    const std::pair<Qt::Key, PictureFolder::Step> keys[] = {
        {Qt::Key_PageDown, PictureFolder::Step::Next},      {Qt::Key_Space, PictureFolder::Step::Next},
        {Qt::Key_PageUp, PictureFolder::Step::Previous},    {Qt::Key_Backspace, PictureFolder::Step::Previous},
        {Qt::Key_Home, PictureFolder::Step::First},         {Qt::Key_End, PictureFolder::Step::Last},
    };
    for (const auto& [key, step] : keys) {
        auto* sc = new QShortcut(QKeySequence(key), form_);
        connect(sc, &QShortcut::activated, this, [this, step = step] {
            // Keys typed into an edit box are its own.
            if (qobject_cast<QLineEdit*>(QApplication::focusWidget())) return;
            // A step that comes during long work is dropped, not kept for later.
            if (!form_->Exiting() && !LongWork::Busy()) RunHandler([&] { Step(step); });
        });
    }
}

// Sees the events of the whole application. True ends the delivery, so a back or forward press
// over this window goes no further, even when it is ignored because of long work.
bool FolderWalk::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress) return false;
    const auto* e = static_cast<QMouseEvent*>(event);
    if (e->button() != Qt::BackButton && e->button() != Qt::ForwardButton) return false;
    const auto* widget = qobject_cast<QWidget*>(watched);
    // Qt passes a press to the native window object before the widget. That object fails the cast,
    // so one press makes one step; presses in dialogs fail the window test.
    if (!widget || widget->window() != form_) return false;
    const PictureFolder::Step step =
        e->button() == Qt::BackButton ? PictureFolder::Step::Previous : PictureFolder::Step::Next;
    if (!form_->Exiting() && !LongWork::Busy()) RunHandler([&] { Step(step); });
    return true;
}

void FolderWalk::Step(PictureFolder::Step step)
{
    if (!folder_.Active()) return;
    const std::optional<QByteArray> target = folder_.Target(step);
    if (!target) {
        const bool forward = step == PictureFolder::Step::Next || step == PictureFolder::Step::Last;
        ShowNote(QString::fromUtf8(forward ? LastNote : FirstNote));
        return;
    }
    note_->hide();
    // The position is not moved here. Open does that through Follow, so a cancelled step leaves
    // the walk where it was.
    form_->OpenPictureFile(*target);
}

// Gives the picture from the decode ahead or from the file; empty after a cancel, while a failed
// decode throws.
std::optional<Bitmap24> FolderWalk::Open(const QByteArray& nativePath, int type)
{
    // Taken before the file is read, so that comparing it afterwards shows a change made
    // meanwhile.
    std::optional<FileIdentity> identity = FileIdentity::Of(nativePath);
    std::optional<Bitmap24> picture = ahead_.Take(nativePath);
    if (!picture && ahead_.Decoding(nativePath)) {
        // Being decoded ahead: waited for, not read a second time.
        if (!LongWork::Run(form_, QStringLiteral("画像を開いています…"), LongWork::OnCancel::Discard,
                           [&](Progress& p) {
                               // Step(0, 0) serves only to ask for a cancel: with a total of 0 the
                               // progress bar gets no range.
                               if (!ahead_.Await(nativePath, [&p] { return p.Step(0, 0); })) throw PictureCancelled();
                           }))
            return std::nullopt;
        // May still be empty; the file is then read below like any other.
        picture = ahead_.Take(nativePath);
    }
    if (picture) {
        ++fromAhead_;
    } else {
        try {
            if (!LongWork::Run(form_, QStringLiteral("画像を開いています…"), LongWork::OnCancel::Discard,
                               [&](Progress& p) {
                                   if (!p.Step(0, 0)) throw PictureCancelled();
                                   picture = DecodePictureFile(nativePath, type, &p);
                               }))
                return std::nullopt; // cancelled: nothing has changed
        } catch (...) {
            // Failed: the walk goes on from here, past this picture.
            folder_.Follow(nativePath);
            // No Replacing follows a failure, so the neighbours are asked for here.
            ahead_.Want(folder_.Neighbours());
            throw;
        }
        // Changed while it was read: not to be kept for later as it is.
        if (identity != FileIdentity::Of(nativePath)) identity.reset();
    }
    folder_.Follow(nativePath);
    // Kept apart from the shown fields, because the old picture stays on screen until Replacing.
    openingPath_ = nativePath;
    openingIdentity_ = identity;
    return picture;
}

// May move the pixels out of shown, so the caller has to assign it anew; incoming is only
// measured.
void FolderWalk::Replacing(Bitmap24& shown, const Bitmap24& incoming)
{
    ahead_.SetShown(static_cast<std::int64_t>(incoming.ByteSize()));
    // Without an identity, as for a clipboard picture or a file that changed while it was read,
    // the old picture is not kept.
    if (folder_.Active() && shownIdentity_ && !shown.Empty()) ahead_.Keep(shownPath_, *shownIdentity_, std::move(shown));
    shownPath_ = openingPath_;
    shownIdentity_ = openingIdentity_;
    // Cleared so that a later picture that did not come through Open does not inherit this path
    // and identity.
    openingPath_.clear();
    openingIdentity_.reset();
    AskAhead();
}

void FolderWalk::AskAhead()
{
    // After the first view of the step, which the user waits for, rather
    // than beside it; the position is the one of that moment.
    if (LongWork::Busy()) {
        if (!askPending_) {
            // At most one timer waits, however often this is called during long work; it looks
            // again every 10 ms.
            askPending_ = true;
            QTimer::singleShot(10, this, [this] {
                askPending_ = false;
                AskAhead();
            });
        }
        return;
    }
    ahead_.Want(folder_.Active() ? folder_.Neighbours() : std::vector<QByteArray>());
}

// The shown fields stay, since they describe the picture still on screen until Replacing.
void FolderWalk::Leave()
{
    folder_.Leave();
    ahead_.Want({});
    openingPath_.clear();
    openingIdentity_.reset();
}

void FolderWalk::ShowNote(const QString& text)
{
    note_->setText(text);
    // Before the move, which needs the new width.
    note_->adjustSize();
    const QRect image = form_->Image1->geometry();
    // Centred: an image 400 wide and a note 120 wide give an indent of 140. A note wider than the
    // image starts at its left edge.
    note_->move(image.x() + std::max(0, (image.width() - note_->width()) / 2), image.y() + 8);
    note_->raise();
    note_->show();
    // Starting a running timer begins its interval anew, so a second note also gets its full time.
    noteTimer_->start();
}

QString FolderWalk::NoteText() const { return note_->text(); }
bool FolderWalk::NoteShown() const { return note_->isVisible(); }
