#include "EventGate.h"

#include <QTimer>
#include <utility>

#include "AppHooks.h"
#include "LongWork.h"

EventGate::EventGate(QObject* context, std::function<bool()> closing)
    : context_(context), closing_(std::move(closing))
{
}

bool EventGate::Open() const { return !closing_() && !LongWork::Busy(); }

bool EventGate::Enter(Kind kind, std::function<void()> body, int key)
{
    if (closing_()) return false;
    if (LongWork::Busy() && !(kind == Kind::ViewInput && viewRedraw_)) {
        if (kind == Kind::Delivery || (kind == Kind::ViewInput && deferView_)) Keep(kind, key, std::move(body));
        return false;
    }
    RunHandler(body);
    return true;
}

void EventGate::Keep(Kind kind, int key, std::function<void()> body)
{
    if (kind == Kind::ViewInput && key >= 0) {
        for (Kept& k : waiting_)
            if (k.kind == Kind::ViewInput && k.key == key) {
                k.body = std::move(body);
                Schedule(0);
                return;
            }
    }
    waiting_.push_back({kind, key, std::move(body)});
    Schedule(0);
}

void EventGate::Schedule(int delayMs)
{
    if (scheduled_) return;
    scheduled_ = true;
    QTimer::singleShot(delayMs, context_, [this] {
        scheduled_ = false;
        RunKept();
    });
}

void EventGate::RunKept()
{
    if (closing_()) {
        waiting_.clear();
        return;
    }
    // Still inside the long work's wait: look again shortly, rather than
    // spin that loop.
    if (LongWork::Busy()) {
        if (!waiting_.empty()) Schedule(10);
        return;
    }
    // One at a time, each through the gate again: one that starts long work
    // makes the rest wait for that too.
    while (!waiting_.empty() && Open()) {
        Kept k = std::move(waiting_.front());
        waiting_.erase(waiting_.begin());
        RunHandler(k.body);
    }
    if (!waiting_.empty()) Schedule(10);
}
