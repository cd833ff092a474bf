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
// - Rows: each thread makes the view's rows of its band one after the other,
//   pulling the smoothed and zoomed rows they need through small row caches,
//   so the passes share the processor caches instead of three whole bitmaps.
//   Each row's bytes depend only on the input, never on the thread.
#include "RenderFast.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "Kernels.h"
#include "Methods.h"
#include "Render.h"
#include "RenderFastInternal.h"
#include "State.h"

namespace renderfast {
namespace {

inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// ---------------------------------------------------------------------------
// Instruction set and threads.

bool Supported(SimdLevel level)
{
    if (!CompiledKernels(level)) return false;
#if defined(__x86_64__) || defined(__i386__)
    switch (level) {
    case SimdLevel::Avx2: return __builtin_cpu_supports("avx2");
    case SimdLevel::Avx512:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
               __builtin_cpu_supports("avx512vl");
    default: return true;
    }
#else
    return true;
#endif
}

std::atomic<int> g_level{-1};
std::atomic<int> g_threads{0};

// A few threads that wait for row bands; the calling thread takes the first.
class Workers {
public:
    ~Workers()
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }

    // Runs job(part) for part = 0 .. parts - 1 and returns when all are done.
    void Run(int parts, const std::function<void(int)>& job)
    {
        if (parts <= 1) {
            if (parts == 1) job(0);
            return;
        }
        int helpers = 0;
        {
            std::lock_guard<std::mutex> lock(m_);
            helpers = StartLocked(parts - 1); // if threads run short, the caller takes their parts
            job_ = &job;
            parts_ = helpers + 1;
            pending_ = helpers;
            ++generation_;
        }
        wake_.notify_all();
        job(0);
        for (int part = helpers + 1; part < parts; ++part) job(part);
        std::unique_lock<std::mutex> lock(m_);
        done_.wait(lock, [this] { return pending_ == 0; });
        job_ = nullptr;
    }

    // Starts helper threads up to `wanted`; returns how many there are.
    int Helpers(int wanted)
    {
        std::lock_guard<std::mutex> lock(m_);
        return StartLocked(wanted);
    }

private:
    int StartLocked(int wanted)
    {
        while (static_cast<int>(threads_.size()) < wanted) {
            const int index = static_cast<int>(threads_.size()) + 1;
            try {
                threads_.emplace_back([this, index] { Loop(index); });
            } catch (const std::exception&) {
                break;
            }
        }
        return std::min(wanted, static_cast<int>(threads_.size()));
    }

    void Loop(int index)
    {
        unsigned long seen = 0;
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            seen = generation_;
            if (index >= parts_) continue;
            const std::function<void(int)>* job = job_;
            lock.unlock();
            (*job)(index);
            lock.lock();
            if (--pending_ == 0) done_.notify_one();
        }
    }

    std::mutex m_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    const std::function<void(int)>* job_ = nullptr;
    int parts_ = 0;
    int pending_ = 0;
    unsigned long generation_ = 0;
    bool stop_ = false;
};

Workers& Pool()
{
    static Workers pool;
    return pool;
}

int Threads()
{
    const int set = g_threads.load();
    if (set > 0) return set;
    const unsigned hw = std::thread::hardware_concurrency();
    return hw == 0 ? 1 : static_cast<int>(std::min(hw, 8u));
}

// A band of rows that its owner takes from the top and helpers take from the
// bottom, a few rows at a time: (first, end) of what is left, in one word.
class SharedBand {
public:
    void Set(int first, int end) { left_.store(Pack(first, end)); }
    // The next rows from the top, [first, last); false when none are left.
    bool TakeTop(int rows, int& first, int& last) { return Take(rows, true, first, last); }
    bool TakeBottom(int rows, int& first, int& last) { return Take(rows, false, first, last); }

private:
    static std::uint64_t Pack(int first, int end)
    {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(first)) << 32 | static_cast<std::uint32_t>(end);
    }
    bool Take(int rows, bool top, int& first, int& last)
    {
        std::uint64_t v = left_.load();
        for (;;) {
            const int f = static_cast<int>(v >> 32), e = static_cast<int>(v & 0xffffffffu);
            if (f >= e) return false;
            first = top ? f : std::max(f, e - rows);
            last = top ? std::min(e, f + rows) : e;
            if (left_.compare_exchange_weak(v, top ? Pack(last, e) : Pack(f, first))) return true;
        }
    }
    std::atomic<std::uint64_t> left_{0};
};

// Runs rows(part, first, last, upward) over [begin, end): every row once, in
// runs of consecutive rows. Each thread works down its own band; when it is
// done it works up the others from their ends, so a thread that is held up
// by other programs does not hold up the pass. Small jobs stay on the
// calling thread.
void ForRows(int begin, int end, long long pixelsPerRow,
             const std::function<void(int part, int first, int last, bool upward)>& rows)
{
    const int count = end - begin;
    if (count <= 0) return;
    const long long minPixels = 32768;
    int parts = Threads();
    parts = static_cast<int>(std::min<long long>(parts, std::max<long long>(1, count * pixelsPerRow / minPixels)));
    parts = std::min(parts, count);
    if (parts == 1) {
        rows(0, begin, end, false);
        return;
    }
    std::vector<SharedBand> bands(static_cast<std::size_t>(parts));
    for (int p = 0; p < parts; ++p)
        bands[static_cast<std::size_t>(p)].Set(begin + static_cast<int>(static_cast<long long>(count) * p / parts),
                                               begin + static_cast<int>(static_cast<long long>(count) * (p + 1) / parts));
    const int step = 8;
    Pool().Run(parts, [&](int part) {
        int first = 0, last = 0;
        while (bands[static_cast<std::size_t>(part)].TakeTop(step, first, last)) rows(part, first, last, false);
        for (int k = 1; k < parts; ++k)
            while (bands[static_cast<std::size_t>((part + k) % parts)].TakeBottom(step, first, last))
                rows(part, first, last, true);
    });
}

const KernelSet& Kernels() { return *CompiledKernels(ActiveSimdLevel()); }

// acc + sq[y[0]] + sq[y[1]] + ..., one addition after the other.
[[gnu::noinline]] double AddSquares(double acc, const unsigned char* y, std::size_t count, const double* sq)
{
    for (std::size_t k = 0; k < count; ++k) acc += sq[y[k]];
    return acc;
}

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

// Rows made once and kept while the next rows need them: tap records of
// source rows, zoomed and smoothed rows, rows converted to doubles. Each
// thread has its own; its rows advance, so the least recently used slot is
// the one to reuse.
template <typename T>
class RowCache {
public:
    // Forgets every row; `slots` (at most 8) rows are kept at a time.
    void Reset(int slots)
    {
        used_ = std::min(slots, 8);
        for (auto& s : slots_) s.row = -1;
    }
    // Row `row`, made by fill(row, data) unless it is kept. The rows in
    // keep[0 .. nkeep) stay; the pointers to them remain valid.
    template <typename Fill>
    const T* Get(int row, std::size_t size, const int* keep, int nkeep, const Fill& fill)
    {
        ++clock_;
        Slot* victim = nullptr;
        for (int k = 0; k < used_; ++k) {
            Slot& s = slots_[k];
            if (s.row == row) {
                s.stamp = clock_;
                return s.data.data();
            }
            if (std::find(keep, keep + nkeep, s.row) != keep + nkeep) continue;
            if (!victim || s.stamp < victim->stamp) victim = &s;
        }
        if (victim->data.size() < size) victim->data.assign(size, T());
        victim->row = -1;
        fill(row, victim->data.data());
        victim->row = row;
        victim->stamp = clock_;
        return victim->data.data();
    }

private:
    struct Slot {
        int row = -1;
        unsigned long stamp = 0;
        std::vector<T> data;
    };
    Slot slots_[8];
    int used_ = 8;
    unsigned long clock_ = 0;
};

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

struct Frame {
    const Bitmap24* src = nullptr;
    int W = 0, H = 0;
    ViewAxis cols, rows;          // source positions; the inside ranges
    const KernelSet* kernels = nullptr;

    // Zoom.
    int type = 0, n = 1, taps = 1; // taps: 1 for nearest neighbour
    TapRecords layout;
    std::vector<int> colBase;     // first tapped source column of each inside column
    std::vector<double> wx;       // [tap][stride] column weights, 0 in the padding
    std::uint64_t zeroColumns = 0; // bit jj: weight 0 in every column (see ZoomRowJob::skip)
    bool finiteColumns = true;    // every column weight finite
    bool bright = false;
    double shift = 0;

    FilterSetup smooth, edge;
};

void SetUpZoom(Frame& f)
{
    const KernelPair pair = ZoomPair(ZoomMethod);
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
                CalcW(f.type, f.n, std::fabs(static_cast<double>(tx + 1 + k - f.n / 2) - sx));
    }
    f.zeroColumns = 0;
    f.finiteColumns = true;
    if (!nearest) {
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
    f.layout.consecutive = f.layout.count > 0;
    for (int j = 1; j < f.layout.count && f.layout.consecutive; ++j) {
        f.layout.consecutive = f.colBase[j] == f.colBase[0] + j;
        for (int k = 0; k < f.taps && f.layout.consecutive && !nearest; ++k) {
            const double* w = f.wx.data() + static_cast<std::size_t>(k) * f.layout.stride;
            f.layout.consecutive = std::memcmp(&w[j], &w[0], sizeof(double)) == 0;
        }
    }
    f.layout.planeBytes = f.layout.stride + 16;
    // The base columns grow with j, so the columns whose records need no
    // clamp form one range per record.
    const int srcW = f.src->Width();
    for (int r = 0; r < f.layout.records; ++r) {
        int& begin = f.layout.wholeBegin[r];
        int& end = f.layout.wholeEnd[r];
        begin = 0;
        while (begin < f.layout.count && f.colBase[begin] + 4 * r < 0) ++begin;
        end = begin;
        while (end < f.layout.count && f.colBase[end] + 4 * r >= 0 && f.colBase[end] + 4 * r <= srcW - 6) ++end;
    }
    f.bright = CoefY != 0;
    f.shift = CoefY * SigmaY;
}

// ---------------------------------------------------------------------------
// The rows of one thread. The view's row i is the edge filter of smoothed
// rows, each the smoothing filter of zoomed rows, each zoomed from source
// rows; every row is made when first needed and kept in a row cache while
// the next rows need it, so the three passes run row by row.

class BandRenderer {
public:
    void Begin(const Frame& f)
    {
        f_ = &f;
        const int hs = f.smooth.n / 2, he = f.edge.n / 2;
        records_.Reset(f.taps + 1);
        zoomed_.Reset(2 * std::max(hs, he) + 2);
        smoothed_.Reset(2 * he + 2);
        zoomedDoubles_.Reset(2 * hs + 2);
        smoothedDoubles_.Reset(2 * he + 2);
        scratch_.resize(3 * static_cast<std::size_t>(f.layout.stride));
    }

    // Row i of the view, inside the picture's rows.
    void Row(int i, unsigned char* out)
    {
        const Frame& f = *f_;
        if (f.edge.kind == FilterSetup::Copy) {
            std::memcpy(out, Smoothed(i, &i, 1), 3 * static_cast<std::size_t>(f.W));
            return;
        }
        Filter(f.edge, i, smoothedDoubles_, out,
               [this](int row, const int* keep, int nkeep) { return Smoothed(row, keep, nkeep); });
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
        const Frame& f = *f_;
        if (!f.rows.Inside(i)) {
            FillGrey(out, f.W);
            return;
        }
        const double sy = f.rows.pos[i];
        const int ty = static_cast<int>(sy);
        const bool nearest = f.taps == 1 && f.type == 0;
        int srcRows[6];
        double wy[6];
        const std::uint32_t* records[6];
        for (int k = 0; k < f.taps; ++k) {
            srcRows[k] = nearest ? ty : Clamp(ty + 1 - f.n / 2 + k, 0, f.src->Height() - 1);
            wy[k] = nearest ? 0.0 : CalcW(f.type, f.n, std::fabs(static_cast<double>(ty + 1 + k - f.n / 2) - sy));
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
        const Frame& f = *f_;
        if (!f.rows.Inside(i + 2) || f.layout.count == 0) return;
        const int ty = static_cast<int>(f.rows.pos[i + 2]);
        const int nextLast = std::min(f.src->Height() - 1, f.taps == 1 && f.type == 0 ? ty : ty + f.taps - f.n / 2);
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
        const Frame& f = *f_;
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
        const Frame& f = *f_;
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

    const Frame* f_ = nullptr;
    RowCache<std::uint32_t> records_;
    RowCache<unsigned char> zoomed_, smoothed_;
    RowCache<double> zoomedDoubles_, smoothedDoubles_;
    std::vector<unsigned char> scratch_;
};

struct Context {
    Frame frame;
    std::vector<BandRenderer> bands; // one per thread, kept with their buffers
};

Context& TheContext()
{
    static Context ctx;
    return ctx;
}

} // namespace

std::vector<SimdLevel> AvailableSimdLevels()
{
    std::vector<SimdLevel> levels;
    for (SimdLevel l : {SimdLevel::Scalar, SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512})
        if (Supported(l)) levels.push_back(l);
    return levels;
}

const char* SimdLevelName(SimdLevel level)
{
    switch (level) {
    case SimdLevel::Scalar: return "scalar";
    case SimdLevel::Sse2: return "sse2";
    case SimdLevel::Avx2: return "avx2";
    case SimdLevel::Avx512: return "avx512";
    }
    return "?";
}

SimdLevel ActiveSimdLevel()
{
    int l = g_level.load();
    if (l < 0) {
        l = static_cast<int>(AvailableSimdLevels().back());
        g_level.store(l);
    }
    return static_cast<SimdLevel>(l);
}

bool SetSimdLevel(SimdLevel level)
{
    if (!Supported(level)) return false;
    g_level.store(static_cast<int>(level));
    return true;
}

void SetThreadCount(int threads) { g_threads.store(threads > 0 ? threads : 0); }
int ThreadCount() { return Threads(); }

void LumaStatistics(const Bitmap24& src, double& ave, double& sigma, bool alone)
{
    const int w = src.Width();
    const int h = src.Height();
    if (w <= 0 || h <= 0) {
        ave = 0;
        sigma = 0;
        return;
    }
    const KernelSet& kernels = Kernels();

    // The luma sum in integers: exact in any order, so the rows are shared out.
    std::vector<unsigned long long> sums(static_cast<std::size_t>(alone ? 1 : Threads()), 0);
    const auto sumRows = [&](int part, int first, int last, bool) {
        std::vector<unsigned char> y(static_cast<std::size_t>(w));
        unsigned long long sum = 0;
        for (int i = first; i < last; ++i) sum += kernels.lumaRow(src.ScanLine(i), w, y.data());
        sums[static_cast<std::size_t>(part)] += sum;
    };
    if (alone) sumRows(0, 0, h, false);
    else ForRows(0, h, w, sumRows);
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
    if (alone || Threads() < 2 || h < 2 * kRing || Pool().Helpers(1) < 1) {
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

using namespace renderfast;

void RenderView(const Bitmap24& src, int W, int H, Bitmap24& out)
{
    Context& ctx = TheContext();
    Frame& f = ctx.frame;
    f.src = &src;
    f.W = W < 0 ? 0 : W;
    f.H = H < 0 ? 0 : H;
    f.kernels = CompiledKernels(ActiveSimdLevel());
    f.cols.Set(f.W, ratio, dX, src.Width());
    f.rows.Set(f.H, ratio, dY, src.Height());
    SetUpZoom(f);
    f.smooth = SmoothSetup(SmoothPair(SmoothMethod));
    const double e = CoefE;
    f.edge = EdgeSetup(EdgePair(EdgeMethod, e), e);

    if (out.Width() != f.W || out.Height() != f.H) out.SetSize(f.W, f.H);
    for (int i = 0; i < f.rows.begin; ++i) FillGrey(out.ScanLine(i), f.W);
    for (int i = f.rows.end; i < f.H; ++i) FillGrey(out.ScanLine(i), f.W);
    if (ctx.bands.size() < static_cast<std::size_t>(Threads())) ctx.bands.resize(static_cast<std::size_t>(Threads()));
    if (f.W == 0) return;
    for (auto& band : ctx.bands) band.Begin(f);
    ForRows(f.rows.begin, f.rows.end, f.W, [&](int part, int first, int last, bool upward) {
        BandRenderer& band = ctx.bands[static_cast<std::size_t>(part)];
        if (upward)
            for (int i = last - 1; i >= first; --i) band.Row(i, out.ScanLine(i));
        else
            for (int i = first; i < last; ++i) band.Row(i, out.ScanLine(i));
    });
}
