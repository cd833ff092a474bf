/*
 * Turns a clock reading into a play and a frame: the time since start_ is divided by the length of
 * one play, and the remainder is looked up in the running sums of the delays. While paused the
 * held place answers instead, and resuming moves start_ so that the clock agrees with it again.
 */
#include "PlaybackSchedule.h"

#include <algorithm>

PlaybackSchedule::PlaybackSchedule(const std::vector<int>& delaysMs, int plays) : plays_(plays > 0 ? plays : 0)
{
    std::int64_t end = 0;
    // At least 1 ms a frame keeps the sums rising and the total above zero, which PlaceAt divides
    // by.
    for (int d : delaysMs) ends_.push_back(end += std::max(d, 1));
    if (ends_.empty()) ends_.push_back(1);
}

void PlaybackSchedule::Start(std::int64_t now)
{
    start_ = now;
    paused_ = false;
    held_ = {0, 0};
}

PlaybackSchedule::Place PlaybackSchedule::PlaceAt(std::int64_t now) const
{
    if (paused_) return held_;
    const std::int64_t total = ends_.back();
    const std::int64_t elapsed = std::max<std::int64_t>(now - start_, 0);
    const std::int64_t play = elapsed / total;
    if (plays_ > 0 && play >= plays_) return {plays_ - 1, Frames() - 1};
    // A frame's end already belongs to the next one: with delays 100 and 50, a remainder of 99
    // gives frame 0 and 100 gives frame 1.
    const auto k = std::upper_bound(ends_.begin(), ends_.end(), elapsed % total) - ends_.begin();
    return {play, static_cast<int>(k)};
}

int PlaybackSchedule::FrameAt(std::int64_t now) const { return PlaceAt(now).frame; }

std::int64_t PlaybackSchedule::NextDeadline(std::int64_t now) const
{
    if (paused_ || Frames() < 2) return -1;
    const Place p = PlaceAt(now);
    const std::int64_t total = ends_.back();
    const std::int64_t next = p.play * total + ends_[static_cast<std::size_t>(p.frame)];
    if (plays_ > 0 && next >= plays_ * total) return -1;
    return start_ + next;
}

void PlaybackSchedule::Pause(std::int64_t now)
{
    if (paused_) return;
    held_ = PlaceAt(now);
    paused_ = true;
}

void PlaybackSchedule::Resume(std::int64_t now)
{
    if (!paused_) return;
    paused_ = false;
    // Held at play 1, frame 1 of delays 100 and 50, resuming at 1000 sets start_ to 750, so 250 ms
    // count as elapsed.
    start_ = now - held_.play * ends_.back() - Begin(held_.frame);
}

void PlaybackSchedule::Step(int by)
{
    if (!paused_) return;
    const int n = Frames();
    held_.frame = ((held_.frame + by) % n + n) % n;
}
