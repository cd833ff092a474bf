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

// Viewport and window for a picture at a ratio on a screen (ImgResize).
Layout ResizeLayout(int srcW, int srcH, int ratio, Size2 screen);

// Viewport and window after a drag re-applies the sizes in the boxes (Image1MouseUp).
Layout ReleaseLayout(Size2 boxes, Size2 screen);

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
