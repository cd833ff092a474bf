// Arithmetic of the view controls: zoom steps, viewport and window sizes,
// drag offsets. Pure functions; the window applies the results.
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
