// The three passes of a display: from a picture to a view of W x H pixels,
// as the settings describe it. Reads nothing else.
#pragma once
#include "Bitmap24.h"
#include "ViewFrame.h"
#include "ViewSettings.h"

void RenderView(const Bitmap24& src, int W, int H, const ViewSettings& settings, Bitmap24& out);
// The same pixels, written straight in a screen's layout.
void RenderView(const Bitmap24& src, int W, int H, const ViewSettings& settings, ViewFrame& out);

// How many of the picture's rows, from the top, a view H rows high reads; the
// rows below them may hold anything, and the view is the same. 0 when the
// view shows no row of the picture.
int RowsForView(int srcH, int H, const ViewSettings& settings);
