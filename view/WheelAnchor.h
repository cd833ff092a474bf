// The picture point under a still pointer, held through a run of wheel
// notches. Each notch derives the offsets from where the run began, so the
// truncation of one notch is never carried into the next.
#pragma once
#include <cstdint>

#include "ViewMath.h"

class WheelAnchor {
public:
    // A notch after a longer pause than this starts a new run.
    static constexpr std::int64_t kPauseMs = 500;

    // Offsets at newRatio that keep the run's picture point under pointer p
    // (control pixels). `ratio` and `offset` are the view before the notch;
    // timeMs is a clock that only goes forward. A new run starts when the
    // pointer has moved, after a pause, or when something else has changed
    // the view since the last notch; its first notch is ZoomedOffset's.
    Point2 Zoom(Point2 p, std::int64_t timeMs, int ratio, Point2 offset, int newRatio);

    // The next notch starts a new run.
    void End() { active_ = false; }

private:
    bool active_ = false;
    Point2 pointer_{};
    Point2 startOffset_{};
    int startRatio_ = 0;
    Point2 lastOffset_{};
    int lastRatio_ = 0;
    std::int64_t lastTime_ = 0;
};
