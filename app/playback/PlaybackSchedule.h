// When each frame of a picture that moves is due: frame k at the start of
// the play plus the delays before it, so that a late redraw never delays
// the frames after it. What is due at a moment is one frame; those whose
// time passed meanwhile are passed over, never queued. Times are in ms of
// any steady clock. No Qt: the window's playback drives it.
#pragma once
#include <cstdint>
#include <vector>

class PlaybackSchedule {
public:
    // delaysMs: each frame's played delay (more than 0); plays: how many
    // times the frames play, 0 for ever; after the last play the last frame
    // stays.
    PlaybackSchedule(const std::vector<int>& delaysMs, int plays);

    int Frames() const { return static_cast<int>(ends_.size()); }
    // Frame 0 is due at `now`, the play running.
    void Start(std::int64_t now);
    bool Paused() const { return paused_; }
    // The frame to show at `now` (while paused: the one held).
    int FrameAt(std::int64_t now) const;
    // When the frame after FrameAt(now) is due; -1 when none will be (paused,
    // one frame, or every play done).
    std::int64_t NextDeadline(std::int64_t now) const;
    // Holds the frame due at `now`.
    void Pause(std::int64_t now);
    // The held frame starts its whole delay again at `now`.
    void Resume(std::int64_t now);
    // While paused: the held frame moves by `by` frames, round the loop.
    void Step(int by);

private:
    struct Place {
        std::int64_t play;
        int frame;
    };
    Place PlaceAt(std::int64_t now) const;
    std::int64_t Begin(int frame) const { return frame == 0 ? 0 : ends_[static_cast<std::size_t>(frame) - 1]; }

    std::vector<std::int64_t> ends_; // when each frame ends, from the start of a play
    int plays_;
    std::int64_t start_ = 0;
    bool paused_ = false;
    Place held_{0, 0};
};
