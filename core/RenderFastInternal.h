// What the fast display passes hand to their row kernels, and the kernels of
// each instruction set. Internal to core/RenderFast*.
#pragma once
#include "RenderFast.h"

namespace renderfast {

// One display row of the zoom pass, over the columns that show the picture.
// The source taps of each column have been gathered into planes: for tap row
// ii, planes[ii] holds, for column tap jj and component c (red, green, blue),
// `stride` bytes at offset (3 * jj + c) * stride, one per inside column.
struct ZoomRowJob {
    int n = 0;                                 // taps per axis; 0: nearest neighbour (one plane, no weights)
    const unsigned char* const* planes = nullptr;
    const double* wx = nullptr;                // column weights: tap jj of column j at wx[jj * stride + j]
    const double* wy = nullptr;                // row weights of this display row, one per tap row
    int stride = 0;                            // inside columns, padded to a multiple of 8
    int count = 0;                             // inside columns
    bool bright = false;                       // brightness shift on (CoefY != 0)
    double shift = 0;                          // CoefY * SigmaY
    unsigned char* out = nullptr;              // first inside pixel of the output row
};

// One row of a smoothing or edge pass, over bytes [begin, end) of the row,
// all far enough from both ends of the row that no column needs clamping.
struct FilterRowJob {
    int n = 0;
    const unsigned char* rows[5] = {};         // the n neighbourhood rows, clamped by the caller
    const double* w = nullptr;                 // n * n weights, row-major (weighted filters only)
    unsigned char* out = nullptr;              // the output row
    int begin = 0, end = 0;
};

struct KernelSet {
    void (*zoomRow)(const ZoomRowJob&);
    void (*weightedRow)(const FilterRowJob&);  // double sums in block order
    void (*binomial3Row)(const FilterRowJob&); // exact integer sums
    void (*binomial5Row)(const FilterRowJob&);
    void (*lumaRow)(const unsigned char* bgr, int count, unsigned char* y);
};

// Null when the kernels of that level are not part of this build.
const KernelSet* CompiledKernels(SimdLevel level);

} // namespace renderfast
