// Arithmetic of the view controls: zoom steps, viewport and window sizes,
// drag offsets, wheel and arrow keys. Pure functions; the window applies the results.
#pragma once
#include <cstdint>

// Step in percent to add (dir 0, enlarging) or subtract (dir != 0, reducing); 0 at the ends.
int Calc_StepRatio(int dir, int r);
int NextRatio(int r);     // one enlarging step
int PreviousRatio(int r); // one reducing step

struct Size2 {
    int w;
    int h;
    bool operator==(const Size2&) const = default;
};

struct Layout {
    Size2 image;  // Image1
    Size2 window; // outer size of the main window
    bool operator==(const Layout&) const = default;
};

// The sizing limits in device pixels at a desktop scale (1 on a plain screen).
struct SizeLimits {
    int wsub, hsub, wmin, wadd, hadd, imin, wmax, hmax;
    bool operator==(const SizeLimits&) const = default;
};
SizeLimits ScaledLimits(double scale);

// Viewport and window for a picture at a ratio on a screen (ImgResize). All
// sizes in device pixels, so that at 100 % one picture pixel is one device pixel.
Layout ResizeLayout(int srcW, int srcH, int ratio, Size2 screen, const SizeLimits& limits = ScaledLimits(1));

// Viewport and window after a drag re-applies the sizes in the boxes (Image1MouseUp).
Layout ReleaseLayout(Size2 boxes, Size2 screen, const SizeLimits& limits = ScaledLimits(1));

// The largest ratio of the grid at which the whole picture (srcW x srcH) fits
// a viewport of `room` device pixels, sized as ResizeLayout sizes it; 1 when
// even that does not fit, 100 for an empty picture.
int FitRatio(int srcW, int srcH, Size2 room);
// The largest viewport ResizeLayout gives on a screen.
Size2 LargestViewport(Size2 screen, const SizeLimits& limits = ScaledLimits(1));

// Logical sizes for device sizes at a scale: the window's is the nearest, the
// viewport's the smallest that holds every device pixel of the view.
int WindowLogical(int device, double scale);
int ViewportLogical(int device, double scale);
// Device size of a logical length (a screen side, the viewport of the form).
int DeviceLength(int logical, double scale);

struct Point2 {
    int x;
    int y;
    bool operator==(const Point2&) const = default;
};

struct Rect2 {
    int x;
    int y;
    int w;
    int h;
};

// Where a window of outer size `outer` placed at `at` goes so that it stays
// inside `area`: left and up by just enough, never past the area's top-left.
// A window that fits keeps its place.
Point2 KeepInside(Point2 at, Size2 outer, Rect2 area);

// Top-left of a window of outer size `outer` centred in `area`.
Point2 CentredIn(Size2 outer, Rect2 area);

// Picture coordinate under control pixel p (press read-out).
int PictureCoord(int p, int ratio, int offset);

// Offset after a drag from press to release, control pixels; saturates
// instead of overflowing when dragged again and again.
int DraggedOffset(int offset, int press, int release, int ratio);

// Offset after one zoom step from oldRatio to newRatio that keeps the picture
// point under control pixel p where it was (the wheel). The shift is computed
// in double and truncated toward zero, like a drag's.
int ZoomedOffset(int offset, int p, int oldRatio, int newRatio);

// Whole wheel notches in an angle delta (eighths of a degree, 120 a notch),
// positive away from the user. High-resolution wheels and touchpads send
// fractions: they add up in *pending, which keeps the remainder.
int WheelNotches(int* pending, int angleDelta);

// Length in control pixels of one arrow-key scroll: a tenth of the viewport
// side, at least one pixel; one pixel when fine.
int ScrollLength(int viewport, bool fine);
