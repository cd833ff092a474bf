// Per-pixel kernels of the three display passes. They read the neighbourhood
// through the process-wide row pointers and block buffers, so they are not
// reentrant; they define the arithmetic every faster path must reproduce.
#pragma once

// To-byte rule: below 0 (and NaN) -> 0, above 255 -> 255, else truncated.
inline unsigned char ToByte(double x)
{
    if (!(x >= 0.0)) return 0;
    if (x > 255.0) return 255;
    return static_cast<unsigned char>(static_cast<int>(x));
}

// Zoom interpolation.
double sinc3(int k);
double CalcW(int type, int n, double d);
void GetBlock(int x, int type, int n, int width);
void CnvZom(unsigned char* r, unsigned char* g, unsigned char* b, double x, double y, int type, int n, int width);

// Smoothing.
void GetBlock2(int x, int n, int width);
double CalcW3(int type, int n, int j, int i);
void CnvAve(unsigned char* r, unsigned char* g, unsigned char* b, int x, int type, int n, int width);

// Edge enhancement.
double CalcW2(double e, int type, int n, int j, int i);
void CnvEdge(unsigned char* r, unsigned char* g, unsigned char* b, int x, double e, int type, int n, int width);
