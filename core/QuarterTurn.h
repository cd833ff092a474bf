// The working picture turned by quarter turns: every pixel moved, none
// computed, so four turns give the picture back bit for bit.
#pragma once
#include "Bitmap24.h"

// The picture turned `quarters` quarters clockwise (negative: anticlockwise).
Bitmap24 QuarterTurned(const Bitmap24& picture, int quarters);
