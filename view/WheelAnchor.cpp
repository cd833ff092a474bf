#include "WheelAnchor.h"

Point2 WheelAnchor::Zoom(Point2 p, std::int64_t timeMs, int ratio, Point2 offset, int newRatio)
{
    const bool goesOn = active_ && p == pointer_ && ratio == lastRatio_ && offset == lastOffset_ &&
                        timeMs >= lastTime_ && timeMs - lastTime_ <= kPauseMs;
    if (!goesOn) {
        active_ = true;
        pointer_ = p;
        startOffset_ = offset;
        startRatio_ = ratio;
    }
    // The point is p·100/startRatio − startOffset, exactly; only the shift
    // from the run's start is truncated, once.
    lastOffset_ = {ZoomedOffset(startOffset_.x, p.x, startRatio_, newRatio),
                   ZoomedOffset(startOffset_.y, p.y, startRatio_, newRatio)};
    lastRatio_ = newRatio;
    lastTime_ = timeMs;
    return lastOffset_;
}
