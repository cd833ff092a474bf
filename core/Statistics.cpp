// The picture's luma statistics, AveY and SigmaY, and their reset.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <thread>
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
    // Rows in parallel for the luma sum, the squared deviations in pixel order.
    renderfast::LumaStatistics(*bmp0, AveY, SigmaY);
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

void LumaStatistics(const Bitmap24& src, double& ave, double& sigma)
{
    ave = sigma = 0;
    if (src.Empty()) return;
    const int w = src.Width();
    const int h = src.Height();
    const KernelSet& kernels = ActiveKernels();

    // The luma sum in integers: exact in any order, so the rows are shared out.
    std::vector<unsigned long long> sums(static_cast<std::size_t>(Threads()), 0);
    ForRows(0, h, w, [&](int part, int first, int last, bool) {
        std::vector<unsigned char> y(static_cast<std::size_t>(w));
        unsigned long long sum = 0;
        for (int i = first; i < last; ++i) sum += kernels.lumaRow(src.ScanLine(i), w, y.data());
        sums[static_cast<std::size_t>(part)] += sum;
    });
    unsigned long long sum = 0;
    for (unsigned long long s : sums) sum += s;
    ave = static_cast<double>(sum) / w / h;

    // The squared deviations depend on the luma byte alone; their sum must
    // run pixel by pixel in row order, since another order rounds otherwise.
    double sq[256];
    for (int v = 0; v < 256; ++v) {
        const double d = v - ave;
        sq[v] = d * d;
    }
    // That chain of additions sets the pace. With a second thread the luma
    // of the rows ahead is computed meanwhile, into a small ring of rows.
    constexpr int kRing = 16;
    std::vector<unsigned char> ring(static_cast<std::size_t>(kRing) * w);
    const auto lumaOf = [&](int i) {
        unsigned char* y = ring.data() + static_cast<std::size_t>(i % kRing) * w;
        kernels.lumaRow(src.ScanLine(i), w, y);
        return y;
    };
    double acc = 0;
    if (Threads() < 2 || h < 2 * kRing || Pool().Helpers(1) < 1) {
        for (int i = 0; i < h; ++i) acc = AddSquares(acc, lumaOf(i), static_cast<std::size_t>(w), sq);
    } else {
        std::atomic<int> made{0}, summed{0};
        Pool().Run(2, [&](int part) {
            for (int i = 0; i < h; ++i) {
                if (part == 1) {
                    while (i - summed.load(std::memory_order_acquire) >= kRing) std::this_thread::yield();
                    lumaOf(i);
                    made.store(i + 1, std::memory_order_release);
                } else {
                    while (made.load(std::memory_order_acquire) <= i) std::this_thread::yield();
                    acc = AddSquares(acc, ring.data() + static_cast<std::size_t>(i % kRing) * w,
                                     static_cast<std::size_t>(w), sq);
                    summed.store(i + 1, std::memory_order_release);
                }
            }
        });
    }
    sigma = std::sqrt(acc / w / h);
}

} // namespace renderfast
