// The per-pixel display pipeline and picture statistics, kept as the oracle
// for the fast passes: same inputs (the process-wide ratio, offsets,
// coefficients and methods), same outputs.
#pragma once
#include "Bitmap24.h"

void RenderViewReference(const Bitmap24& src, int W, int H, Bitmap24& out);
// AveY and SigmaY as CalcAve computes them, pixel by pixel through RgbToYuv.
void CalcAveReference(const Bitmap24& src, double& ave, double& sigma);
