// What the fast display passes hand to their row kernels, and the kernels of
// each instruction set. Internal to core/RenderFast*.
#pragma once
#include <cstdint>

#include "RenderFast.h"

namespace renderfast {

// The source pixels that the inside columns of a display view tap in one
// source row. Column j taps the pixels colBase[j], colBase[j] + 1, ..., each
// clamped to the row. They are kept in one of two ways:
// - records: one 32-bit record per component with pixel t of the record in
//   byte t; component c (blue, green, red) of record r of column j is at
//   (c * records + r) * stride + j (in words);
// - wide (`wide`): one 32-bit integer per tap, in blocks of 16 columns: for
//   each block, component c and tap k, 16 values, one per column (TapWord).
//   Four times the memory, but a tap converts straight from memory, and
//   within a block every tap is a fixed offset from the same place. Used
//   where the instruction set gains by it and each source row serves several
//   display rows (ratios above 100), so that the wider rows are made seldom.
//
// When the columns tap consecutive pixels (colBase[j] = colBase[0] + j) with
// the same weights, as at ratio 100, the records are instead three planes of
// bytes, blue, green and red, each `planeBytes` long: byte x of a plane is
// pixel colBase[0] + x, so tap k of column j is byte j + k.
struct TapRecords {
    int records = 1;                           // ceil(taps / 4)
    int stride = 0;                            // inside columns, padded to a multiple of 16
    int count = 0;                             // inside columns
    int taps = 1;
    const int* colBase = nullptr;
    // Per record: the columns whose 4 pixels, and 16 bytes from the first,
    // lie inside the source row (the others need the clamp).
    int wholeBegin[2] = {0, 0}, wholeEnd[2] = {0, 0};
    bool consecutive = false;
    bool wide = false;
    int planeBytes = 0;                        // stride + 16
    int TapPlanes() const { return 4 * records; } // taps kept per component
    // Where component c of tap k of column j lies, in words, with tp = TapPlanes().
    static std::size_t TapWord(int tp, int c, int k, int j)
    {
        return (static_cast<std::size_t>(j >> 4) * 3 * static_cast<std::size_t>(tp) +
                static_cast<std::size_t>(c * tp + k)) * 16 + static_cast<std::size_t>(j & 15);
    }
    std::size_t Size() const                   // in 32-bit words
    {
        if (consecutive) return (3 * static_cast<std::size_t>(planeBytes) + 3) / 4;
        return 3 * static_cast<std::size_t>(wide ? TapPlanes() : records) * stride;
    }
};

// One display row of the zoom pass, over the columns that show the picture.
struct ZoomRowJob {
    int n = 0;                                 // taps per axis; 0: nearest neighbour (tap 0 only, no weights)
    TapRecords layout;
    const std::uint32_t* const* rows = nullptr; // the tap records of each tap row
    const double* wx = nullptr;                // column weights: tap jj of column j at wx[jj * stride + j]
    const double* wy = nullptr;                // row weights of this display row, one per tap row
    const double* w = nullptr;                 // with planes: the weight wx * wy of tap (ii, jj) at ii * n + jj
    // Taps left out, bit ii * n + jj: those whose weight wx * wy is +0 or -0
    // in every column. Adding a product of a byte and such a weight leaves a
    // sum as it is, apart from the sign of a zero sum, which gives the byte 0
    // either way. Their rows need no records (rows[ii] may be null).
    std::uint64_t skip = 0;
    bool bright = false;                       // brightness shift on (CoefY != 0)
    double shift = 0;                          // CoefY * SigmaY
    unsigned char* out = nullptr;              // first inside pixel of the output row
    unsigned char* scratch = nullptr;          // 3 * stride bytes
};

// One row of a smoothing or edge pass, over bytes [begin, end) of the row,
// all far enough from both ends of the row that no column needs clamping.
struct FilterRowJob {
    int n = 0;
    const unsigned char* rows[5] = {};         // the n neighbourhood rows, clamped by the caller
    const double* drows[5] = {};               // the same rows converted to doubles (weighted filters only)
    const double* w = nullptr;                 // n * n weights, row-major (weighted filters only)
    unsigned char* out = nullptr;              // the output row
    int begin = 0, end = 0;
};

struct KernelSet {
    void (*tapRecords)(const TapRecords&, const unsigned char* srcRow, int srcW, std::uint32_t* out);
    void (*zoomRow)(const ZoomRowJob&);
    void (*toDoubles)(const unsigned char* in, int begin, int end, double* out);
    void (*weightedRow)(const FilterRowJob&);  // double sums in block order, from drows
    void (*binomial3Row)(const FilterRowJob&); // exact integer sums
    void (*binomial5Row)(const FilterRowJob&);
    // Luma bytes of `count` pixels; returns their sum.
    unsigned (*lumaRow)(const unsigned char* bgr, int count, unsigned char* y);
    // `count` pixels of blue, green, red bytes as words 0xffRRGGBB.
    void (*xrgbRow)(const unsigned char* bgr, int count, std::uint32_t* out);
    bool wideTaps; // the zoom gains by wide taps (see TapRecords)
};

// Null when the kernels of that level are not part of this build.
const KernelSet* CompiledKernels(SimdLevel level);
// The kernels of ActiveSimdLevel().
const KernelSet& ActiveKernels();

} // namespace renderfast
