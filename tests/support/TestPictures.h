// Pictures the tests make for themselves.
#pragma once
#include "Bitmap24.h"

// A picture with structure in it: 216 colours, so every format, GIF included,
// stores it without loss.
Bitmap24 Pattern(int w, int h);
