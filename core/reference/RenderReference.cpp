// The straightforward display passes: one kernel call per pixel and pass,
// through the process-wide row pointers and block buffers. The fast passes
// behind RenderView must give exactly these bytes.
#include "RenderReference.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Color.h"
#include "Kernels.h"
#include "Methods.h"
#include "State.h"

namespace {

inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

inline double SourceCoord(int p, int r, int offset)
{
    return static_cast<double>(p) * 100.0 / static_cast<double>(r) - static_cast<double>(offset);
}

inline void Store(unsigned char* px, unsigned char r, unsigned char g, unsigned char b)
{
    px[0] = b;
    px[1] = g;
    px[2] = r;
}

// One filter pass (smoothing or edge) from `in` to `out`, per pixel; the
// picture's outline decides which pixels are filtered.
template <typename Kernel>
void FilterPass(Bitmap24& in, Bitmap24& out, const ViewSettings& s, int srcW, int srcH, int n, Kernel kernel)
{
    const int W = in.Width();
    const int H = in.Height();
    for (int i = 0; i < H; ++i) {
        const double sy = SourceCoord(i, s.ratio, s.dY);
        const bool rowIn = 0 <= sy && sy < srcH;
        if (rowIn)
            for (int k = 0; k < n; ++k) Lines[k] = in.ScanLine(Clamp(i - n / 2 + k, 0, H - 1));
        unsigned char* dst = out.ScanLine(i);
        for (int j = 0; j < W; ++j) {
            const double sx = SourceCoord(j, s.ratio, s.dX);
            unsigned char r = 128, g = 128, b = 128;
            if (rowIn && 0 <= sx && sx < srcW) kernel(&r, &g, &b, j, W);
            Store(dst + 3 * j, r, g, b);
        }
    }
}

} // namespace

void RenderViewReference(const Bitmap24& src, int W, int H, const ViewSettings& s, Bitmap24& out)
{
    // The per-pixel kernels weigh the user kernel from UserCoef.
    if (!s.UserCoef) std::fill(UserCoef, UserCoef + 1000, 0.0);
    else if (s.UserCoef != UserCoef) std::copy(s.UserCoef, s.UserCoef + 1000, UserCoef);
    const int srcW = src.Width();
    const int srcH = src.Height();
    if (W < 0) W = 0;
    if (H < 0) H = 0;

    // Zoom, with the brightness shift.
    const KernelPair zoom = ZoomPair(s.ZoomMethod);
    Bitmap24 a(W, H);
    for (int i = 0; i < H; ++i) {
        const double sy = SourceCoord(i, s.ratio, s.dY);
        const bool rowIn = 0 <= sy && sy < srcH;
        if (rowIn) {
            const int y0 = static_cast<int>(sy);
            for (int k = 0; k < zoom.n; ++k) {
                const int r = zoom.type == 0 ? y0 : Clamp(y0 + 1 - zoom.n / 2 + k, 0, srcH - 1);
                Lines[k] = const_cast<unsigned char*>(src.ScanLine(r));
            }
        }
        unsigned char* dst = a.ScanLine(i);
        for (int j = 0; j < W; ++j) {
            const double sx = SourceCoord(j, s.ratio, s.dX);
            unsigned char r = 128, g = 128, b = 128;
            if (rowIn && 0 <= sx && sx < srcW) {
                CnvZom(&r, &g, &b, sx, sy, zoom.type, zoom.n, srcW);
                if (s.CoefY != 0) AdjustBrightness(&r, &g, &b, s.CoefY, s.SigmaY);
            }
            Store(dst + 3 * j, r, g, b);
        }
    }

    const KernelPair smooth = SmoothPair(s.SmoothMethod);
    Bitmap24 b(W, H);
    FilterPass(a, b, s, srcW, srcH, smooth.n, [&](unsigned char* r, unsigned char* g, unsigned char* bl, int j, int w) {
        CnvAve(r, g, bl, j, smooth.type, smooth.n, w);
    });
    a.Clear();

    const double e = s.CoefE;
    const KernelPair edge = EdgePair(s.EdgeMethod, e);
    out.SetSize(W, H);
    FilterPass(b, out, s, srcW, srcH, edge.n, [&](unsigned char* r, unsigned char* g, unsigned char* bl, int j, int w) {
        CnvEdge(r, g, bl, j, e, edge.type, edge.n, w);
    });
}


void CalcAveReference(const Bitmap24& src, double& ave, double& sigma)
{
    // Every pixel's luma once, row by row; then the mean, then the squared
    // deviations summed in that same order.
    std::vector<unsigned char> luma;
    luma.reserve(static_cast<std::size_t>(src.Width()) * static_cast<std::size_t>(src.Height()));
    for (int i = 0; i < src.Height(); ++i)
        for (int j = 0; j < src.Width(); ++j) {
            const unsigned char* p = src.ScanLine(i) + 3 * j;
            unsigned char y, u, v;
            RgbToYuv(p[2], p[1], p[0], &y, &u, &v);
            luma.push_back(y);
        }
    ave = sigma = 0;
    if (luma.empty()) return;
    unsigned long long sum = 0;
    for (unsigned char y : luma) sum += y;
    ave = static_cast<double>(sum) / src.Width() / src.Height();
    double acc = 0;
    for (unsigned char y : luma) {
        const double d = y - ave;
        acc += d * d;
    }
    sigma = std::sqrt(acc / src.Width() / src.Height());
}
