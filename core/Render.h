// The three passes of a display: from a picture to a view of W x H pixels,
// as the settings describe it. Reads nothing else.
#pragma once
#include "Bitmap24.h"
#include "ViewFrame.h"
#include "ViewSettings.h"

void RenderView(const Bitmap24& src, int W, int H, const ViewSettings& settings, Bitmap24& out);
// The same pixels, written straight in a screen's layout.
void RenderView(const Bitmap24& src, int W, int H, const ViewSettings& settings, ViewFrame& out);
