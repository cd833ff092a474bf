/*
 * Runs window events at once or queues them in waiting_. When Enter keeps a body, it asks
 * LongWork::WhenFree for one callback, and asked_ stops a second request while that is pending.
 * RunKept then drains the queue from the front.
 */
#include "EventGate.h"

#include <utility>

#include "AppHooks.h"
#include "LongWork.h"

EventGate::EventGate(QObject* context, std::function<bool()> closing)
    : context_(context), closing_(std::move(closing))
{
}

bool EventGate::Open() const { return !closing_() && !LongWork::Busy() && waiting_.empty(); }

bool EventGate::Enter(Kind kind, std::function<void()> body, int key)
{
    if (closing_()) return false;
    // Kept events count as busy too, so a new request cannot overtake them.
    const bool free = !LongWork::Busy() && waiting_.empty();
    if (free || (kind == Kind::ViewInput && viewRedraw_ && LongWork::Busy())) {
        RunHandler(body);
        return true;
    }
    if (kind == Kind::ViewInput && key >= 0) {
        for (Kept& k : waiting_)
            if (k.kind == Kind::ViewInput && k.key == key) {
                // The new body inherits the old one's place, ahead of anything queued since.
                k.body = std::move(body);
                return false;
            }
    }
    waiting_.push_back({kind, key, std::move(body)});
    if (!asked_) {
        asked_ = true;
        LongWork::WhenFree(context_, [this] {
            asked_ = false;
            RunKept();
        });
    }
    return false;
}

void EventGate::RunKept()
{
    if (closing_()) {
        waiting_.clear();
        return;
    }
    // One at a time: one that starts long work makes the rest wait for that too.
    while (!waiting_.empty() && !LongWork::Busy()) {
        // Taken out before it runs, since the body may call Enter and grow waiting_, invalidating
        // references into it.
        Kept k = std::move(waiting_.front());
        waiting_.erase(waiting_.begin());
        RunHandler(k.body);
    }
    if (!waiting_.empty() && !asked_) {
        asked_ = true;
        LongWork::WhenFree(context_, [this] {
            asked_ = false;
            RunKept();
        });
    }
}
