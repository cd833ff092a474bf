// The per-pixel display pipeline and picture statistics, kept as the oracle
// for the fast passes: same inputs, same outputs.
#pragma once
#include "Bitmap24.h"
#include "ViewSettings.h"

void RenderViewReference(const Bitmap24& src, int W, int H, const ViewSettings& settings, Bitmap24& out);
// AveY and SigmaY as CalcAve computes them, pixel by pixel through RgbToYuv.
void CalcAveReference(const Bitmap24& src, double& ave, double& sigma);
