// The weights of the three display passes and the to-byte rule: pure
// functions of their arguments, shared by the fast passes and the per-pixel
// reference, so both weigh every tap with the same double.
#pragma once

// To-byte rule: below 0 (and NaN) -> 0, above 255 -> 255, else truncated.
inline unsigned char ToByte(double x)
{
    if (!(x >= 0.0)) return 0;
    if (x > 255.0) return 255;
    return static_cast<unsigned char>(static_cast<int>(x));
}

// Zoom interpolation: the weight of a tap at distance d. The user kernel
// (type 6) reads `userCoef`, 1000 weights; null counts as all 0.
double sinc3(int k);
double CalcW(int type, int n, double d, const double* userCoef);

// Smoothing: the weight of block position (row i, column j).
double CalcW3(int type, int n, int j, int i);

// Edge enhancement of strength e: the weight of block position (row i, column j).
double CalcW2(double e, int type, int n, int j, int i);
