// The three passes of a display, from bmp0 to a view of W x H pixels, with the
// current ratio, offsets, coefficients and methods.
#pragma once
#include "Bitmap24.h"

void RenderView(const Bitmap24& src, int W, int H, Bitmap24& out);
