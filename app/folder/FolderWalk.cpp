#include "FolderWalk.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QShortcut>
#include <QTimer>

#include "AppHooks.h"
#include "LongWork.h"
#include "Reason.h"

const char* const FolderWalk::FirstNote = "最初の画像です。";
const char* const FolderWalk::LastNote = "最後の画像です。";

namespace {
// Long enough to be read, short enough not to be in the way.
constexpr int kNoteMs = 1500;
} // namespace

FolderWalk::FolderWalk(WalkHost& host, PictureLoader& loader)
    : QObject(host.HostWindow()), host_(host), loader_(loader)
{
    note_ = new QLabel(host_.HostView()->parentWidget());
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
        auto* sc = new QShortcut(QKeySequence(key), host_.HostWindow());
        connect(sc, &QShortcut::activated, this, [this, step = step] {
            // Keys typed into an edit box are its own.
            if (qobject_cast<QLineEdit*>(QApplication::focusWidget())) return;
            Request(step);
        });
    }
}

bool FolderWalk::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress) return false;
    const auto* e = static_cast<QMouseEvent*>(event);
    if (e->button() != Qt::BackButton && e->button() != Qt::ForwardButton) return false;
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != host_.HostWindow()) return false;
    Request(e->button() == Qt::BackButton ? PictureFolder::Step::Previous : PictureFolder::Step::Next);
    return true;
}

void FolderWalk::Request(PictureFolder::Step step)
{
    if (host_.Closing()) return;
    if (opening_) {
        // A key held down, or pressed as soon as the picture shows: the
        // steps go on from the picture at work, which is passed (its decode
        // stopped) rather than waited for.
        pending_.push_back(step);
        loader_.Pass();
        return;
    }
    // Other work (a save): after it, as every request.
    host_.EnterRequest([this, step] {
        pending_.push_back(step);
        RunSteps();
    });
}

void FolderWalk::RunSteps()
{
    while (!pending_.empty() && folder_.Active()) {
        const PictureFolder::Step s = pending_.front();
        pending_.erase(pending_.begin());
        const std::optional<QByteArray> target = folder_.Target(s);
        if (!target && folder_.ListError() != 0) {
            if (folder_.TellListError())
                Hooks.message(WithReason(QStringLiteral("フォルダーの中を読み取れないため、前後の画像に移れません。\n%1")
                                             .arg(QDir::toNativeSeparators(QFile::decodeName(folder_.Folder()))),
                                         ReasonForErrno(folder_.ListError())));
            continue;
        }
        if (!target) {
            const bool forward = s == PictureFolder::Step::Next || s == PictureFolder::Step::Last;
            ShowNote(QString::fromUtf8(forward ? LastNote : FirstNote));
            continue;
        }
        note_->hide();
        // Steps already asked for pass this picture without reading it.
        if (!pending_.empty()) {
            folder_.Follow(*target);
            continue;
        }
        // Its end (OpenEnded) goes on with the steps asked for meanwhile.
        host_.OpenPictureFile(*target);
        return;
    }
    pending_.clear();
}

void FolderWalk::OpenEnded()
{
    opening_ = false;
    if (pending_.empty() || host_.Closing()) {
        pending_.clear();
        return;
    }
    RunHandler([this] { RunSteps(); });
}

void FolderWalk::Reached(const QByteArray& nativePath, bool failed)
{
    folder_.Follow(nativePath);
    if (failed) loader_.Want(folder_.Neighbours());
}

void FolderWalk::AskAhead()
{
    // After the step's first view is drawn and painted, which the user
    // waits for, rather than beside it; for the position of that moment.
    if (askPending_) return;
    askPending_ = true;
    LongWork::WhenFree(this, [this] {
        // Queued once more: behind the paint the step's view has asked for.
        QMetaObject::invokeMethod(
            this,
            [this] {
                askPending_ = false;
                if (host_.Closing()) return;
                loader_.Want(folder_.Active() ? folder_.Neighbours() : std::vector<QByteArray>());
            },
            Qt::QueuedConnection);
    });
}

void FolderWalk::Leave()
{
    folder_.Leave();
    loader_.Leave();
}

std::optional<QByteArray> FolderWalk::AfterLeaving()
{
    if (!folder_.Active()) return std::nullopt;
    if (std::optional<QByteArray> next = folder_.Target(PictureFolder::Step::Next)) return next;
    return folder_.Target(PictureFolder::Step::Previous);
}

void FolderWalk::ShowNote(const QString& text)
{
    note_->setText(text);
    note_->adjustSize();
    const QRect image = host_.HostView()->geometry();
    note_->move(image.x() + std::max(0, (image.width() - note_->width()) / 2), image.y() + 8);
    note_->raise();
    note_->show();
    noteTimer_->start();
}

QString FolderWalk::NoteText() const { return note_->text(); }
bool FolderWalk::NoteShown() const { return note_->isVisible(); }
