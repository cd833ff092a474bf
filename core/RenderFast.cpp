// The three display passes, a row at a time.
//
// What makes them fast without changing a byte:
// - Weights: CalcW, CalcW3 and CalcW2 are pure functions of their arguments,
//   so their values are computed once per display column, display row or
//   block position and looked up per pixel; the zoom weight of a tap is still
//   the product of its column and row weight, formed per pixel (or once per
//   row where every column has the same weights).
// - Order: every sum is built in the block order of the per-pixel kernels,
//   one SIMD lane per pixel or byte (RenderFastKernels.inc). Zoom taps whose
//   weight is exactly 0 everywhere are left out (see ZoomRowJob::skip).
// - Binomial filters: see BinomialSetup below.
// - Rows: each thread makes the view's rows of its band (RowRunner.h) one
//   after the other, pulling the smoothed and zoomed rows they need through
//   small row caches, so the passes share the processor caches instead of
//   three whole bitmaps. Each row's bytes depend only on the input (the
//   picture and the ViewSettings), never on the thread.
#include "RenderFast.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "Methods.h"
#include "Render.h"
#include "RenderFastInternal.h"
#include "RowCache.h"
#include "RowRunner.h"
#include "Weights.h"

namespace renderfast {
namespace {

inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// ---------------------------------------------------------------------------
// View geometry: the source coordinate of every display column or row, and
// the range that shows the picture.

struct ViewAxis {
    std::vector<double> pos;
    int begin = 0, end = 0; // [begin, end): 0 <= pos < size

    void Set(int count, int r, int offset, int size)
    {
        pos.resize(static_cast<std::size_t>(count));
        begin = end = 0;
        bool found = false;
        for (int p = 0; p < count; ++p) {
            pos[p] = static_cast<double>(p) * 100.0 / static_cast<double>(r) - static_cast<double>(offset);
            if (0 <= pos[p] && pos[p] < size) {
                if (!found) begin = p;
                found = true;
                end = p + 1;
            }
        }
        // The positions are monotonic in p (a product, a quotient and a
        // difference, each correctly rounded), so the inside is one range.
    }
    bool Inside(int p) const { return p >= begin && p < end; }
};

void FillGrey(unsigned char* p, int pixels)
{
    if (pixels > 0) std::memset(p, 128, 3 * static_cast<std::size_t>(pixels));
}

// ---------------------------------------------------------------------------
// Smoothing and edge filters.

struct FilterSetup {
    enum Kind { Copy, Weighted, Binomial3, Binomial5, Median } kind = Copy;
    int n = 1;
    double w[25] = {};
};

// The binomial filters in integers. Their weights are k/16 (3x3) or k/256
// (5x5) with integer k, so each product of a byte and a weight is exact, and
// every partial sum, whatever the order, is a multiple of 1/16 or 1/256 below
// 256: at most 16 significant bits, exact in double. The double sum therefore
// equals S/16 or S/256 exactly, S being the integer sum of the k times the
// bytes; it is never negative and never above 255, so the to-byte rule
// reduces to truncation: S >> 4 or S >> 8. Used only when CalcW3 gives
// exactly these weights.
bool BinomialSetup(int type, int n, FilterSetup& f)
{
    static const int k3[3] = {1, 2, 1};
    static const int k5[5] = {1, 4, 6, 4, 1};
    const int* k = n == 3 ? k3 : (n == 5 ? k5 : nullptr);
    if (!k || type != (n == 3 ? 3 : 4)) return false;
    const double scale = n == 3 ? 16.0 : 256.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (CalcW3(type, n, j, i) != k[i] * k[j] / scale) return false;
    f.kind = n == 3 ? FilterSetup::Binomial3 : FilterSetup::Binomial5;
    return true;
}

FilterSetup SmoothSetup(KernelPair p)
{
    FilterSetup f;
    f.n = p.n;
    for (int i = 0; i < p.n && i < 5; ++i)
        for (int j = 0; j < p.n; ++j) f.w[i * p.n + j] = CalcW3(p.type, p.n, j, i);
    if (p.type == 5 || p.type == 6) f.kind = FilterSetup::Median;
    else if (p.n == 1 && f.w[0] == 1.0) f.kind = FilterSetup::Copy;
    else if (!BinomialSetup(p.type, p.n, f)) f.kind = FilterSetup::Weighted;
    return f;
}

FilterSetup EdgeSetup(KernelPair p, double e)
{
    FilterSetup f;
    f.n = p.n;
    for (int i = 0; i < p.n && i < 5; ++i)
        for (int j = 0; j < p.n; ++j) f.w[i * p.n + j] = CalcW2(e, p.type, p.n, j, i);
    f.kind = p.n == 1 && f.w[0] == 1.0 ? FilterSetup::Copy : FilterSetup::Weighted;
    return f;
}

// The median of a block by brightness sum, as CnvAve's bubble sort picks it.
// That sort swaps neighbours only when the later key is strictly smaller, so
// equal keys keep their block order: it is a stable sort, and position N/2
// holds the element of rank N/2 in the order (key, block index). The values
// key * 32 + index are distinct and ordered the same way, so selecting rank
// N/2 among them finds the same element.
int MedianIndex(const unsigned char* r, const unsigned char* g, const unsigned char* b, int count)
{
    int v[25];
    for (int k = 0; k < count; ++k) v[k] = (r[k] + g[k] + b[k]) * 32 + k;
    std::nth_element(v, v + count / 2, v + count);
    return v[count / 2] & 31;
}

// One filtered pixel with its columns clamped to the row, in the arithmetic
// of CnvAve and CnvEdge: used where a block reaches past the row's ends, and
// for the medians.
void FilterPixel(const FilterSetup& f, const unsigned char* const* rows, int x, int W, unsigned char* o)
{
    const int n = f.n;
    const int h = n / 2;
    unsigned char r[25], g[25], b[25];
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const unsigned char* p = rows[i] + 3 * Clamp(x - h + j, 0, W - 1);
            r[i * n + j] = p[2];
            g[i * n + j] = p[1];
            b[i * n + j] = p[0];
        }
    if (f.kind == FilterSetup::Median) {
        const int m = MedianIndex(r, g, b, n * n);
        o[0] = b[m];
        o[1] = g[m];
        o[2] = r[m];
        return;
    }
    double sr = 0, sg = 0, sb = 0;
    for (int k = 0; k < n * n; ++k) {
        sr += r[k] * f.w[k];
        sg += g[k] * f.w[k];
        sb += b[k] * f.w[k];
    }
    o[0] = ToByte(sb);
    o[1] = ToByte(sg);
    o[2] = ToByte(sr);
}

// ---------------------------------------------------------------------------
// One redraw: what every thread reads.

struct RedrawPlan {
    const Bitmap24* src = nullptr;
    int W = 0, H = 0;
    ViewAxis cols, rows;          // source positions; the inside ranges
    const KernelSet* kernels = nullptr;

    // Zoom.
    int type = 0, n = 1, taps = 1; // taps: 1 for nearest neighbour
    const double* userCoef = nullptr;
    TapRecords layout;
    std::vector<int> colBase;     // first tapped source column of each inside column
    std::vector<double> wx;       // [tap][stride] column weights, 0 in the padding
    std::uint64_t zeroColumns = 0; // bit jj: weight 0 in every column (see ZoomRowJob::skip)
    bool finiteColumns = true;    // every column weight finite
    bool bright = false;
    double shift = 0;

    FilterSetup smooth, edge;

    bool Nearest() const { return taps == 1 && type == 0; }
};

// The zoom kernel, and per inside column its first tapped source column and
// its tap weights.
void ColumnWeights(RedrawPlan& f, KernelPair pair)
{
    const bool nearest = pair.type == 0;
    f.type = pair.type;
    f.n = pair.n;
    f.taps = nearest ? 1 : pair.n;
    f.layout.records = (f.taps + 3) / 4;
    f.layout.count = f.cols.end - f.cols.begin;
    f.layout.stride = (f.layout.count + 15) / 16 * 16; // whole groups of 2 x 8 lanes
    f.colBase.assign(static_cast<std::size_t>(f.layout.count), 0);
    f.wx.assign(static_cast<std::size_t>(f.taps) * f.layout.stride, 0.0);
    f.layout.taps = f.taps;
    f.layout.colBase = f.colBase.data();
    for (int j = 0; j < f.layout.count; ++j) {
        const double sx = f.cols.pos[f.cols.begin + j];
        const int tx = static_cast<int>(sx);
        if (nearest) {
            f.colBase[j] = tx;
            continue;
        }
        f.colBase[j] = tx - f.n / 2 + 1;
        for (int k = 0; k < f.n; ++k)
            f.wx[static_cast<std::size_t>(k) * f.layout.stride + j] =
                CalcW(f.type, f.n, std::fabs(static_cast<double>(tx + 1 + k - f.n / 2) - sx), f.userCoef);
    }
}

// The tap columns whose weight is 0 in every column, and whether every
// column weight is finite: what decides the taps a row may leave out.
void ZeroTapColumns(RedrawPlan& f)
{
    f.zeroColumns = 0;
    f.finiteColumns = true;
    if (f.Nearest()) return;
    for (int k = 0; k < f.n; ++k) {
        bool zero = true;
        for (int j = 0; j < f.layout.count; ++j) {
            const double w = f.wx[static_cast<std::size_t>(k) * f.layout.stride + j];
            zero = zero && w == 0.0;
            f.finiteColumns = f.finiteColumns && std::isfinite(w);
        }
        if (zero) f.zeroColumns |= std::uint64_t{1} << k;
    }
}

// Planes where the columns tap consecutive pixels with the same weights
// (ratio 100 at whole-pixel offsets); the kernel then takes each tap's
// weight as one number per row.
void DetectPlanes(RedrawPlan& f)
{
    const bool nearest = f.Nearest();
    f.layout.consecutive = f.layout.count > 0;
    for (int j = 1; j < f.layout.count && f.layout.consecutive; ++j) {
        f.layout.consecutive = f.colBase[j] == f.colBase[0] + j;
        for (int k = 0; k < f.taps && f.layout.consecutive && !nearest; ++k) {
            const double* w = f.wx.data() + static_cast<std::size_t>(k) * f.layout.stride;
            f.layout.consecutive = std::memcmp(&w[j], &w[0], sizeof(double)) == 0;
        }
    }
    f.layout.planeBytes = f.layout.stride + 16;
}

// The base columns grow with j, so the columns whose records need no clamp
// form one range per record.
void WholeColumnRanges(RedrawPlan& f)
{
    const int srcW = f.src->Width();
    for (int r = 0; r < f.layout.records; ++r) {
        int& begin = f.layout.wholeBegin[r];
        int& end = f.layout.wholeEnd[r];
        begin = 0;
        while (begin < f.layout.count && f.colBase[begin] + 4 * r < 0) ++begin;
        end = begin;
        while (end < f.layout.count && f.colBase[end] + 4 * r >= 0 && f.colBase[end] + 4 * r <= srcW - 6) ++end;
    }
}

// Everything the threads read during one redraw, from the picture, the view
// size and the settings alone.
void SetUpPlan(RedrawPlan& f, const Bitmap24& src, int W, int H, const ViewSettings& s)
{
    f.src = &src;
    f.W = W < 0 ? 0 : W;
    f.H = H < 0 ? 0 : H;
    f.kernels = &ActiveKernels();
    f.cols.Set(f.W, s.ratio, s.dX, src.Width());
    f.rows.Set(f.H, s.ratio, s.dY, src.Height());
    f.userCoef = s.UserCoef;
    ColumnWeights(f, ZoomPair(s.ZoomMethod));
    ZeroTapColumns(f);
    DetectPlanes(f);
    // Above 100 % every source row serves more than n display rows.
    f.layout.wide = !f.layout.consecutive && !f.Nearest() && f.kernels->wideTaps && s.ratio > 100;
    WholeColumnRanges(f);
    f.bright = s.CoefY != 0;
    f.shift = s.CoefY * s.SigmaY;
    f.smooth = SmoothSetup(SmoothPair(s.SmoothMethod));
    f.edge = EdgeSetup(EdgePair(s.EdgeMethod, s.CoefE), s.CoefE);
}

// ---------------------------------------------------------------------------
// The rows of one thread. The view's row i is the edge filter of smoothed
// rows, each the smoothing filter of zoomed rows, each zoomed from source
// rows; every row is made when first needed and kept in a row cache while
// the next rows need it, so the three passes run row by row.

class BandRenderer {
public:
    void Begin(const RedrawPlan& f)
    {
        f_ = &f;
        const int hs = f.smooth.n / 2, he = f.edge.n / 2;
        records_.Reset(f.taps + 1);
        zoomed_.Reset(2 * std::max(hs, he) + 2);
        smoothed_.Reset(2 * he + 2);
        zoomedDoubles_.Reset(2 * hs + 2);
        smoothedDoubles_.Reset(2 * he + 2);
        scratch_.resize(3 * static_cast<std::size_t>(f.layout.stride));
        rowBytes_.resize(RowBytes());
    }

    // Row i of the view, inside the picture's rows.
    void Row(int i, unsigned char* out)
    {
        const RedrawPlan& f = *f_;
        if (f.edge.kind == FilterSetup::Copy) {
            std::memcpy(out, Smoothed(i, &i, 1), 3 * static_cast<std::size_t>(f.W));
            return;
        }
        Filter(f.edge, i, smoothedDoubles_, out,
               [this](int row, const int* keep, int nkeep) { return Smoothed(row, keep, nkeep); });
    }

    // The same row as words 0xffRRGGBB.
    void RowWords(int i, std::uint32_t* out)
    {
        Row(i, rowBytes_.data());
        f_->kernels->xrgbRow(rowBytes_.data(), f_->W, out);
    }

private:
    std::size_t RowBytes() const { return 3 * static_cast<std::size_t>(f_->W); }

    // Zoom pass: row i of the zoomed view (background outside the picture).
    const unsigned char* Zoomed(int i, const int* keep, int nkeep)
    {
        return zoomed_.Get(i, RowBytes(), keep, nkeep, [this](int row, unsigned char* out) { ZoomRow(row, out); });
    }

    void ZoomRow(int i, unsigned char* out)
    {
        const RedrawPlan& f = *f_;
        if (!f.rows.Inside(i)) {
            FillGrey(out, f.W);
            return;
        }
        const double sy = f.rows.pos[i];
        const int ty = static_cast<int>(sy);
        const bool nearest = f.Nearest();
        int srcRows[6];
        double wy[6];
        const std::uint32_t* records[6];
        for (int k = 0; k < f.taps; ++k) {
            srcRows[k] = nearest ? ty : Clamp(ty + 1 - f.n / 2 + k, 0, f.src->Height() - 1);
            wy[k] = nearest ? 0.0 : CalcW(f.type, f.n, std::fabs(static_cast<double>(ty + 1 + k - f.n / 2) - sy), f.userCoef);
        }
        // Taps of weight 0 everywhere: a zero column weight times a finite
        // row weight, or a zero row weight times finite column weights (a
        // zero times an infinity would be NaN, which must stay).
        std::uint64_t skip = 0;
        const std::uint64_t allTaps = (std::uint64_t{1} << f.taps) - 1;
        for (int k = 0; k < f.taps && !nearest; ++k) {
            std::uint64_t row = 0;
            if (std::isfinite(wy[k])) row |= f.zeroColumns;
            if (wy[k] == 0.0 && f.finiteColumns) row = allTaps;
            skip |= row << (k * f.n);
        }
        PrefetchNext(i, srcRows[f.taps - 1]);
        const std::size_t size = f.layout.Size();
        for (int k = 0; k < f.taps; ++k) {
            records[k] = nullptr;
            if (((skip >> (k * f.n)) & allTaps) == allTaps) continue;
            records[k] = records_.Get(srcRows[k], size, srcRows, f.taps, [&](int row, std::uint32_t* data) {
                f.kernels->tapRecords(f.layout, f.src->ScanLine(row), f.src->Width(), data);
            });
        }
        FillGrey(out, f.cols.begin);
        FillGrey(out + 3 * f.cols.end, f.W - f.cols.end);
        ZoomRowJob job;
        job.n = nearest ? 0 : f.n;
        job.layout = f.layout;
        job.rows = records;
        job.wx = f.wx.data();
        job.wy = wy;
        double w[36];
        if (f.layout.consecutive && !nearest) {
            for (int r = 0; r < f.n; ++r)
                for (int c = 0; c < f.n; ++c) w[r * f.n + c] = f.wx[static_cast<std::size_t>(c) * f.layout.stride] * wy[r];
            job.w = w;
        }
        job.skip = skip;
        job.bright = f.bright;
        job.shift = f.shift;
        job.out = out + 3 * f.cols.begin;
        job.scratch = scratch_.data();
        f.kernels->zoomRow(job);
    }

    // Asks for the source rows that display row i + 2 reads beyond `last`,
    // so that they come from memory while rows i and i + 1 are computed.
    void PrefetchNext(int i, int last)
    {
        const RedrawPlan& f = *f_;
        if (!f.rows.Inside(i + 2) || f.layout.count == 0) return;
        const int ty = static_cast<int>(f.rows.pos[i + 2]);
        const int nextLast = std::min(f.src->Height() - 1, f.Nearest() ? ty : ty + f.taps - f.n / 2);
        const int x0 = Clamp(f.colBase.front(), 0, f.src->Width() - 1);
        const int x1 = Clamp(f.colBase.back() + f.taps, 0, f.src->Width());
        for (int row = last + 1; row <= nextLast; ++row) {
            const unsigned char* p = f.src->ScanLine(row);
            for (int b = 3 * x0; b < 3 * x1; b += 64) __builtin_prefetch(p + b);
        }
    }

    // Smoothing pass: row i of the smoothed view.
    const unsigned char* Smoothed(int i, const int* keep, int nkeep)
    {
        const RedrawPlan& f = *f_;
        if (f.smooth.kind == FilterSetup::Copy) return Zoomed(i, keep, nkeep);
        return smoothed_.Get(i, RowBytes(), keep, nkeep, [&](int row, unsigned char* out) {
            if (!f.rows.Inside(row)) {
                FillGrey(out, f.W);
                return;
            }
            Filter(f.smooth, row, zoomedDoubles_, out,
                   [this](int r, const int* k, int nk) { return Zoomed(r, k, nk); });
        });
    }

    // Row i of a filter pass, from the rows that input(row, keep, nkeep)
    // gives: background outside the picture's columns, the filter inside,
    // neighbourhood rows and columns clamped to the view.
    template <typename Input>
    void Filter(const FilterSetup& setup, int i, RowCache<double>& doubles, unsigned char* out, const Input& input)
    {
        const RedrawPlan& f = *f_;
        const int W = f.W, n = setup.n, h = n / 2;
        const int c0 = f.cols.begin, c1 = f.cols.end;
        // Columns whose whole block lies inside the row.
        int a = std::max(c0, h), b = std::min(c1, W - h);
        if (a >= b) a = b = c1;
        FilterRowJob job;
        job.n = n;
        int index[5];
        for (int k = 0; k < n; ++k) index[k] = Clamp(i - h + k, 0, f.H - 1);
        for (int k = 0; k < n; ++k) job.rows[k] = input(index[k], index, n);
        job.w = setup.w;
        job.out = out;
        job.begin = 3 * a;
        job.end = 3 * b;
        FillGrey(out, c0);
        FillGrey(out + 3 * c1, W - c1);
        if (a < b) {
            switch (setup.kind) {
            case FilterSetup::Binomial3: f.kernels->binomial3Row(job); break;
            case FilterSetup::Binomial5: f.kernels->binomial5Row(job); break;
            case FilterSetup::Weighted:
                // The bytes the kernel reads, as doubles: the blocks of columns [a, b).
                for (int k = 0; k < n; ++k)
                    job.drows[k] = doubles.Get(index[k], 3 * static_cast<std::size_t>(W), index, n,
                                               [&](int row, double* data) {
                                                   const unsigned char* bytes = job.rows[std::find(index, index + n, row) - index];
                                                   f.kernels->toDoubles(bytes, 3 * (a - h), 3 * (b + h), data);
                                               });
                f.kernels->weightedRow(job);
                break;
            default:
                for (int x = a; x < b; ++x) FilterPixel(setup, job.rows, x, W, out + 3 * x);
                break;
            }
        }
        for (int x = c0; x < a; ++x) FilterPixel(setup, job.rows, x, W, out + 3 * x);
        for (int x = b; x < c1; ++x) FilterPixel(setup, job.rows, x, W, out + 3 * x);
    }

    const RedrawPlan* f_ = nullptr;
    RowCache<std::uint32_t> records_;
    RowCache<unsigned char> zoomed_, smoothed_;
    RowCache<double> zoomedDoubles_, smoothedDoubles_;
    std::vector<unsigned char> scratch_;
    std::vector<unsigned char> rowBytes_;
};

} // namespace

} // namespace renderfast

using namespace renderfast;

namespace {

// Where the view's rows go: 24-bit rows, or 32-bit words 0xffRRGGBB, each
// row made in 24 bits first and widened while it is still in the cache.
struct RowTarget {
    unsigned char* bits = nullptr;
    std::size_t stride = 0;
    bool words = false;

    unsigned char* Bytes(int row) const { return bits + stride * static_cast<std::size_t>(row); }
    std::uint32_t* Words(int row) const { return reinterpret_cast<std::uint32_t*>(Bytes(row)); }
};

void FillGreyRow(const RowTarget& t, int row, int W)
{
    if (t.words)
        std::fill_n(t.Words(row), W, 0xff808080u);
    else
        FillGrey(t.Bytes(row), W);
}

} // namespace

struct Renderer::State {
    RedrawPlan plan;
    std::vector<BandRenderer> bands; // one per thread, kept with their buffers
    Workers pool;
    std::atomic<bool> running{false};
};

namespace {

// Holds a renderer for one pass.
class OnePass {
public:
    explicit OnePass(std::atomic<bool>& running) : running_(running)
    {
        if (running_.exchange(true)) throw std::logic_error("a renderer runs one pass at a time");
    }
    ~OnePass() { running_.store(false); }
    OnePass(const OnePass&) = delete;
    OnePass& operator=(const OnePass&) = delete;

private:
    std::atomic<bool>& running_;
};

void Render(Renderer::State& ctx, const RowTarget& t)
{
    RedrawPlan& f = ctx.plan;
    for (int i = 0; i < f.rows.begin; ++i) FillGreyRow(t, i, f.W);
    for (int i = f.rows.end; i < f.H; ++i) FillGreyRow(t, i, f.W);
    if (ctx.bands.size() < static_cast<std::size_t>(Threads())) ctx.bands.resize(static_cast<std::size_t>(Threads()));
    if (f.W == 0) return;
    for (auto& band : ctx.bands) band.Begin(f);
    ForRows(ctx.pool, f.rows.begin, f.rows.end, f.W, [&](int part, int first, int last, bool upward) {
        BandRenderer& band = ctx.bands[static_cast<std::size_t>(part)];
        const auto row = [&](int i) {
            if (t.words)
                band.RowWords(i, t.Words(i));
            else
                band.Row(i, t.Bytes(i));
        };
        if (upward)
            for (int i = last - 1; i >= first; --i) row(i);
        else
            for (int i = first; i < last; ++i) row(i);
    });
}

} // namespace

int RowsForView(int srcH, int H, const ViewSettings& settings)
{
    renderfast::ViewAxis rows;
    rows.Set(H < 0 ? 0 : H, settings.ratio, settings.dY, srcH < 0 ? 0 : srcH);
    if (rows.begin == rows.end) return 0;
    // The last display row inside the picture reads the lowest rows; the
    // smoothing and edge passes clamp to the view, so they read no further.
    const KernelPair zoom = ZoomPair(settings.ZoomMethod);
    const int ty = static_cast<int>(rows.pos[static_cast<std::size_t>(rows.end - 1)]);
    const int last = zoom.type == 0 ? ty : ty + zoom.n - zoom.n / 2;
    return std::min(srcH, last + 1);
}

Renderer::Renderer() : state_(std::make_unique<State>()) {}
Renderer::~Renderer() = default;

void Renderer::Render(const Bitmap24& src, int W, int H, const ViewSettings& settings, Bitmap24& out)
{
    const OnePass pass(state_->running);
    RedrawPlan& f = state_->plan;
    SetUpPlan(f, src, W, H, settings);
    if (out.Width() != f.W || out.Height() != f.H) out.SetSizeForOverwrite(f.W, f.H);
    ::Render(*state_, RowTarget{out.Bits(), out.Stride(), false});
}

void Renderer::Render(const Bitmap24& src, int W, int H, const ViewSettings& settings, ViewFrame& out)
{
    const OnePass pass(state_->running);
    RedrawPlan& f = state_->plan;
    SetUpPlan(f, src, W, H, settings);
    out.SetSize(f.W, f.H);
    ::Render(*state_, RowTarget{out.Bits(), out.StrideBytes(), true});
}

namespace {
std::mutex sharedMutex;
Renderer& Shared()
{
    static Renderer shared;
    return shared;
}
} // namespace

void RenderView(const Bitmap24& src, int W, int H, const ViewSettings& settings, Bitmap24& out)
{
    const std::lock_guard<std::mutex> lock(sharedMutex);
    Shared().Render(src, W, H, settings, out);
}

void RenderView(const Bitmap24& src, int W, int H, const ViewSettings& settings, ViewFrame& out)
{
    const std::lock_guard<std::mutex> lock(sharedMutex);
    Shared().Render(src, W, H, settings, out);
}
