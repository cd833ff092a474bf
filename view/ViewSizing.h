// The sizes a new view gets, as copies that a worker can use as well: the
// sizing rule on this screen, or the client area of a window that keeps its
// size (maximised, full screen), which the view then fills.
#pragma once
#include <optional>

#include "ViewMath.h"

struct ViewSizing {
    Size2 screen;
    SizeLimits limits;
    std::optional<Size2> kept; // the viewport of a window that keeps its size
    bool operator==(const ViewSizing&) const = default;

    // The viewport and window of a picture at a ratio; with `kept`, the
    // viewport is that one and the window stays as it is.
    Layout Of(int pictureW, int pictureH, int ratio) const;
};
