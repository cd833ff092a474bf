// The picture's luma statistics, AveY and SigmaY, and their reset.
#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

#include "ImgDisp.h"
#include "RenderFast.h"
#include "RenderFastInternal.h"
#include "RowRunner.h"
#include "State.h"

void InitAve()
{
    AveY = 0;
    SigmaY = 0;
    CoefY = 0;
    CoefE = 1.0;
}

void CalcAve()
{
    renderfast::LumaStatistics(*bmp0, AveY, SigmaY);
}

void CalcAveOf(const Bitmap24& picture, double& ave, double& sigma)
{
    renderfast::LumaStatistics(picture, ave, sigma, true);
}

namespace renderfast {
namespace {

// acc + sq[y[0]] + sq[y[1]] + ..., one addition after the other.
[[gnu::noinline]] double AddSquares(double acc, const unsigned char* y, std::size_t count, const double* sq)
{
    for (std::size_t k = 0; k < count; ++k) acc += sq[y[k]];
    return acc;
}

} // namespace

void LumaStatistics(const Bitmap24& src, double& ave, double& sigma, bool alone)
{
    ave = sigma = 0;
    if (src.Empty()) return;
    const int w = src.Width();
    const int h = src.Height();
    const KernelSet& kernels = ActiveKernels();

    // Each pixel's luma once, kept for the second sum (a third of the
    // picture's bytes, for as long as this runs); without room for that, a
    // row at a time and computed again. The luma sum in integers: exact in
    // any order, so the rows are shared out.
    const std::size_t rowBytes = static_cast<std::size_t>(w);
    std::vector<unsigned char> luma;
    try {
        luma.resize(rowBytes * static_cast<std::size_t>(h));
    } catch (const std::bad_alloc&) {
    }
    const bool kept = !luma.empty();
    std::vector<unsigned long long> sums(static_cast<std::size_t>(alone ? 1 : Threads()), 0);
    const auto sumRows = [&](int part, int first, int last, bool) {
        std::vector<unsigned char> one(kept ? 0 : rowBytes);
        unsigned long long sum = 0;
        for (int i = first; i < last; ++i)
            sum += kernels.lumaRow(src.ScanLine(i), w, kept ? luma.data() + rowBytes * i : one.data());
        sums[static_cast<std::size_t>(part)] += sum;
    };
    if (alone) sumRows(0, 0, h, false);
    else ForRows(Pool(), 0, h, w, sumRows);
    unsigned long long sum = 0;
    for (unsigned long long s : sums) sum += s;
    ave = static_cast<double>(sum) / w / h;

    // The squared deviations depend on the luma byte alone; their sum must
    // run pixel by pixel in row order, since another order rounds otherwise.
    // That chain of additions sets the pace.
    double sq[256];
    for (int v = 0; v < 256; ++v) {
        const double d = v - ave;
        sq[v] = d * d;
    }
    double acc = 0;
    if (kept) {
        acc = AddSquares(acc, luma.data(), luma.size(), sq);
    } else {
        std::vector<unsigned char> one(rowBytes);
        for (int i = 0; i < h; ++i) {
            kernels.lumaRow(src.ScanLine(i), w, one.data());
            acc = AddSquares(acc, one.data(), rowBytes, sq);
        }
    }
    sigma = std::sqrt(acc / w / h);
}

} // namespace renderfast
