#include "Playback.h"

#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

std::mutex FrameHandOver; // decoded frames handed to the GUI thread

std::vector<int> Delays(Animation& a)
{
    std::vector<int> delays;
    for (int k = 0; k < a.FrameCount(); ++k) delays.push_back(a.DelayMs(k));
    return delays;
}

} // namespace

Playback::Playback(std::unique_ptr<Animation> animation, Show show, Failed failed, QObject* parent)
    : QObject(parent), animation_(std::move(animation)), schedule_(Delays(*animation_), animation_->Plays()),
      show_(std::move(show)), failed_(std::move(failed))
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
}

Playback::~Playback()
{
    stopped_ = true;
    timer_.stop();
    if (worker_.joinable()) worker_.join();
}

void Playback::Start()
{
    clock_.start();
    schedule_.Start(0);
    shown_ = 0;
    Arm();
}

void Playback::SetSeen(bool seen)
{
    if (seen == seen_) return;
    seen_ = seen;
    if (!seen_) timer_.stop();
    else Tick();
}

void Playback::TogglePause()
{
    if (schedule_.Paused()) {
        schedule_.Resume(clock_.elapsed());
        Tick();
    } else {
        schedule_.Pause(clock_.elapsed());
        timer_.stop();
    }
}

void Playback::Step(int by)
{
    if (!schedule_.Paused()) return;
    schedule_.Step(by);
    Tick();
}

void Playback::Arm()
{
    timer_.stop();
    if (stopped_ || !seen_ || working_) return;
    const std::int64_t next = schedule_.NextDeadline(clock_.elapsed());
    if (next >= 0) timer_.start(static_cast<int>(std::max<std::int64_t>(next - clock_.elapsed(), 0)));
}

// The frame due now, unless it is on the screen or one is at work (that
// one's end looks again at what is due).
void Playback::Tick()
{
    if (stopped_ || !seen_ || working_) return;
    const int k = schedule_.FrameAt(clock_.elapsed());
    if (k == shown_) {
        Arm();
        return;
    }
    Decode(k);
}

void Playback::Decode(int k)
{
    working_ = true;
    if (worker_.joinable()) worker_.join(); // ended: it has handed its frame back
    QPointer<Playback> self(this);
    Animation* animation = animation_.get();
    worker_ = std::thread([self, animation, k] {
        Bitmap24 frame;
        QString error;
        try {
            frame = animation->Frame(k).picture;
        } catch (const PictureError& e) {
            error = QString::fromUtf8(e.what());
        } catch (const std::bad_alloc&) {
            error = QStringLiteral("メモリが足りません。");
        }
        // The object outlives this thread (its destructor joins it); a call
        // still queued when it goes is dropped with it.
        auto shared = std::make_shared<Bitmap24>(std::move(frame));
        // Through a lock of our own as well as Qt's queue, which the thread
        // checker cannot follow.
        { const std::lock_guard<std::mutex> handOver(FrameHandOver); }
        QMetaObject::invokeMethod(
            self.data(), [self, k, shared, error] {
                { const std::lock_guard<std::mutex> handOver(FrameHandOver); }
                if (self) self->Done(k, std::move(*shared), error);
            },
            Qt::QueuedConnection);
    });
}

void Playback::Done(int k, Bitmap24&& frame, const QString& error)
{
    working_ = false;
    if (stopped_) return;
    if (!error.isEmpty()) {
        stopped_ = true;
        if (failed_) failed_(error);
        return;
    }
    const int n = schedule_.Frames();
    if (!schedule_.Paused()) skipped_ += std::max((k - shown_ + n) % n - 1, 0);
    shown_ = k;
    show_(k, std::move(frame));
    Tick();
}
