// Per-pixel kernels of the three display passes. They read the neighbourhood
// through the process-wide row pointers and block buffers, so they are not
// reentrant; they define the arithmetic every faster path must reproduce.
#pragma once
#include "Weights.h"

// Zoom interpolation. CalcW without a table weighs the user kernel from UserCoef.
double CalcW(int type, int n, double d);
void GetBlock(int x, int type, int n, int width);
void CnvZom(unsigned char* r, unsigned char* g, unsigned char* b, double x, double y, int type, int n, int width);

// Smoothing.
void GetBlock2(int x, int n, int width);
void CnvAve(unsigned char* r, unsigned char* g, unsigned char* b, int x, int type, int n, int width);

// Edge enhancement.
void CnvEdge(unsigned char* r, unsigned char* g, unsigned char* b, int x, double e, int type, int n, int width);
