// A picture that moves, in the window: once its still is shown, its frames
// are read on a thread of their own and each frame the playback hands over
// becomes the shown picture's pixels and goes through the window's own
// redraw, at the view the window has (zoom, offsets, passes, brightness of
// the first frame, whose statistics stay).
#include "SDIAppForm.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QShortcut>
#include <QWindow>
#include <exception>
#include <mutex>
#include <new>

#include "AppHooks.h"
#include "DecodeAhead.h"
#include "Animation.h"
#include "LongWork.h"
#include "Playback.h"
#include "PlaybackView.h"
#include "QuarterTurn.h"
#include "State.h"

// ---------------------------------------------------------------- PlaybackView

PlaybackView::~PlaybackView()
{
    playback.reset();
    for (auto& [id, opener] : openers)
        if (opener.joinable()) opener.join();
}

void PlaybackView::Watch(QWidget* window)
{
    if (watched_) return;
    window->installEventFilter(this);
    // The surface says whether anything of it is on a screen: minimised,
    // unmapped on another desktop.
    if (QWindow* surface = window->windowHandle()) {
        surface->installEventFilter(this);
        watched_ = surface;
    }
}

bool PlaybackView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    case QEvent::Expose:
        // After the event: the window's state follows it.
        QMetaObject::invokeMethod(this, [this] { seenChanged_(); }, Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------- the window's side

const Playback* TSDIAppForm::CurrentPlayback() const { return play_ ? play_->playback.get() : nullptr; }
int TSDIAppForm::PlaybackFrameOnScreen() const { return play_ ? play_->onScreen : 0; }
int TSDIAppForm::PlaybackFramesApplied() const { return play_ ? play_->applied : 0; }
bool TSDIAppForm::PlaybackRuns() const { return play_ && play_->playback && !play_->playback->Paused(); }

void TSDIAppForm::BindPlaybackKeys()
{
    play_ = std::make_unique<PlaybackView>([this] { UpdatePlaybackSeen(); });
    for (const Qt::Key key : {Qt::Key_P, Qt::Key_Comma, Qt::Key_Period}) {
        auto* sc = new QShortcut(QKeySequence(key), this);
        connect(sc, &QShortcut::activated, this, [this, key] {
            if (qobject_cast<QLineEdit*>(QApplication::focusWidget())) return;
            gate_.Enter(EventGate::Kind::Request, [this, key] { PlaybackKey(key); });
        });
    }
}

void TSDIAppForm::StartPlayback(const QByteArray& nativePath, int type, const std::optional<FileStamp>& stamp)
{
    StopPlayback();
    if (!MayMove(type) || bmp0->Empty()) return;
    PlaybackView& v = *play_;
    const unsigned id = ++v.openerCount;
    const unsigned generation = v.generation;
    struct Opened {
        std::unique_ptr<Animation> animation;
        Bitmap24 first; // frame 0 as the frame reader makes it
    };
    const auto opened = std::make_shared<Opened>();
    PlaybackView* view = play_.get(); // joins this thread before it goes
    std::mutex* handOver = &v.handOver;
    try {
        v.openers.emplace(id, std::thread([this, id, generation, opened, view, handOver, nativePath, type, stamp] {
            // Reading the frame headers may take a while for a long one: off
            // the GUI thread. Any failure leaves the still, which opened.
            try {
                std::unique_ptr<Animation> animation = OpenAnimation(nativePath, type);
                if (animation->Animated()) {
                    for (int k = 0; k < animation->FrameCount(); ++k) animation->DelayMs(k);
                    Bitmap24 first = animation->Frame(0).picture;
                    // Played only while the file is the one the still came from.
                    if (!stamp || StampOfFile(nativePath) == stamp) {
                        const std::lock_guard<std::mutex> lock(*handOver);
                        opened->animation = std::move(animation);
                        opened->first = std::move(first);
                    }
                }
            } catch (const std::exception&) {
            }
            QMetaObject::invokeMethod(
                view,
                [this, id, generation, opened] {
                    PlaybackView& v = *play_;
                    if (auto it = v.openers.find(id); it != v.openers.end()) {
                        it->second.join();
                        v.openers.erase(it);
                    }
                    std::unique_ptr<Animation> animation;
                    Bitmap24 first;
                    {
                        const std::lock_guard<std::mutex> lock(v.handOver);
                        animation = std::move(opened->animation);
                        first = std::move(opened->first);
                    }
                    if (animation && generation == v.generation && !exiting_ && !v.playback)
                        BeginPlaying(std::move(animation), std::move(first));
                },
                Qt::QueuedConnection);
        }));
    } catch (const std::system_error&) {
        // No thread to be had: the picture stays still.
    }
}

void TSDIAppForm::BeginPlaying(std::unique_ptr<Animation> animation, Bitmap24&& first)
{
    PlaybackView& v = *play_;
    // bmp0 is frame 0 as opened, turned as the user has turned it since.
    const bool across = (v.quarters & 1) != 0;
    v.frameW = across ? bmp0->Height() : bmp0->Width();
    v.frameH = across ? bmp0->Width() : bmp0->Height();
    v.onScreen = 0;
    const unsigned generation = v.generation;
    v.playback = std::make_unique<Playback>(
        std::move(animation), [this](int k, Bitmap24&& frame) { TakeFrame(k, std::move(frame)); },
        [this, generation](const QString& message) {
            // Not from inside the playback's own call: it goes after it.
            QMetaObject::invokeMethod(
                play_.get(),
                [this, generation, message] {
                    if (generation != play_->generation) return;
                    StopPlayback();
                    gate_.Enter(EventGate::Kind::Request, [message] { Hooks.message(message); });
                },
                Qt::QueuedConnection);
        });
    v.Watch(this);
    v.playback->Start();
    UpdatePlaybackSeen();
    // The still and frame 0 differ where the still is not the first frame
    // (a PNG whose default picture is not one of its frames): the play
    // starts from its own frame 0.
    const Bitmap24 still = v.quarters ? QuarterTurned(*bmp0, 4 - v.quarters) : Bitmap24();
    if (!(first == (v.quarters ? still : *bmp0))) TakeFrame(0, std::move(first));
}

void TSDIAppForm::StopPlayback()
{
    PlaybackView& v = *play_;
    ++v.generation;
    // Waits for a frame being decoded, one frame's work at most; a frame it
    // has queued is dropped with it.
    v.playback.reset();
    v.pending.reset();
    v.quarters = 0;
    ShowFrameNumber();
}

void TSDIAppForm::TakeFrame(int k, Bitmap24&& frame)
{
    PlaybackView& v = *play_;
    if (frame.Width() != v.frameW || frame.Height() != v.frameH) {
        // A frame that does not fit the picture as opened (a reader that
        // turns or crops otherwise than the still's): the still stays.
        const unsigned generation = v.generation;
        QMetaObject::invokeMethod(
            play_.get(),
            [this, generation] {
                if (generation == play_->generation) StopPlayback();
            },
            Qt::QueuedConnection);
        return;
    }
    v.pending = std::move(frame);
    v.pendingFrame = k;
    AskApplyFrame();
}

void TSDIAppForm::AskApplyFrame()
{
    PlaybackView& v = *play_;
    if (v.applyAsked) return;
    v.applyAsked = true;
    // Once no work runs (a redraw of the frame before, an open, a
    // save): after it, in the order of everything else kept for then.
    LongWork::WhenFree(play_.get(), [this] {
        play_->applyAsked = false;
        ApplyFrame();
    });
}

void TSDIAppForm::ApplyFrame()
{
    PlaybackView& v = *play_;
    if (!v.pending || !v.playback || exiting_) return;
    // The statistics stay those of frame 0 (its snapshot): the brightness
    // unit of every frame.
    Bitmap24 frame = std::move(*v.pending);
    v.pending.reset();
    SetPicture(v.quarters ? QuarterTurned(frame, v.quarters) : std::move(frame));
    v.onScreen = v.pendingFrame;
    ++v.applied;
    // Not the picture its file gives as a still: not kept for the walk.
    loader_->ShownAltered();
    ShowFrameNumber();
    // Only now that no redraw is out: one of the frame before is shown
    // whole, never dropped as stale, and this frame's comes right after it.
    RequestRedraw();
}

void TSDIAppForm::PlaybackKey(int key)
{
    Playback* p = play_->playback.get();
    if (!p) return;
    if (key == Qt::Key_P) p->TogglePause();
    else if (p->Paused()) p->Step(key == Qt::Key_Period ? 1 : -1);
    ShowFrameNumber();
}

void TSDIAppForm::PlaybackTurned(int quarters)
{
    if (play_) play_->quarters = ((play_->quarters + quarters) % 4 + 4) % 4;
}

void TSDIAppForm::UpdatePlaybackSeen()
{
    Playback* p = play_->playback.get();
    if (!p) return;
    const QWindow* surface = windowHandle();
    p->SetSeen(isVisible() && !isMinimized() && surface && surface->isExposed());
}

void TSDIAppForm::ShowFrameNumber()
{
    PlaybackView& v = *play_;
    QString caption = windowTitle();
    if (!v.suffix.isEmpty() && caption.endsWith(v.suffix)) caption.chop(v.suffix.size());
    const Playback* p = v.playback.get();
    v.suffix = p && p->Paused() ? QStringLiteral(" 一時停止 %1 / %2").arg(v.onScreen + 1).arg(p->Frames()) : QString();
    setWindowTitle(caption + v.suffix);
}
