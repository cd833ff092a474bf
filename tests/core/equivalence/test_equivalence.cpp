// The fast display passes against the per-pixel reference: every byte of the
// view must be the same, for every instruction set this machine can run.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Color.h"
#include "ImgDisp.h"
#include "Methods.h"
#include "Render.h"
#include "RenderFast.h"
#include "RenderFastInternal.h"
#include "RenderReference.h"
#include "State.h"
#include "TestSink.h"
#include "ViewMath.h"

using renderfast::SimdLevel;

namespace {

#ifdef PELMORA_SMALL_CASES
constexpr int kScale = 4; // sanitizer builds: every 4th case of the long tables, smaller pictures
#else
// With 1, Sampled() keeps every call and the divisions by kScale leave picture sizes, view sizes
// and round counts as they are written.
constexpr int kScale = 1;
#endif

// True for every kScale-th call: long tables of cases are thinned out in
// sanitizer builds, every value of each axis still occurring.
bool Sampled(int& counter) { return counter++ % kScale == 0; }

// The viewer's start-up view, the user kernel read from UserCoef.
ViewSettings Defaults()
{
    // Tests that use their own kernel write UserCoef before they call this, so the settings they
    // get already stand for the new table.
    ViewSettings s;
    s.UserCoef = UserCoef;
    return s;
}

std::string Describe(const ViewSettings& s)
{
    // 17 significant digits give back the exact double, so a failing case with a shift such as
    // 2.8e-17 can be typed in again from its message and behave the same.
    std::ostringstream o;
    o.precision(17);
    o << "ratio " << s.ratio << " dX " << s.dX << " dY " << s.dY << " zoom " << s.ZoomMethod << " smooth "
      << s.SmoothMethod << " edge " << s.EdgeMethod << " CoefY " << s.CoefY << " SigmaY " << s.SigmaY << " CoefE "
      << s.CoefE;
    return o.str();
}

// Every ratio the zoom buttons reach, 1 to 10000.
std::vector<int> RatioGrid()
{
    // The walk ends at the ratio for which NextRatio returns its own argument. Should NextRatio
    // ever lose that fixed point at the top, this loop would not end.
    std::vector<int> g{1};
    while (NextRatio(g.back()) != g.back()) g.push_back(NextRatio(g.back()));
    return g;
}

// Random pixels; with a palette, only its colours (to force ties of the
// median's brightness keys).
Bitmap24 RandomPicture(int w, int h, std::mt19937& rng, const std::vector<unsigned>& palette = {})
{
    Bitmap24 bm(w, h);
    for (int i = 0; i < h; ++i) {
        unsigned char* row = bm.ScanLine(i);
        for (int j = 0; j < w; ++j) {
            // One draw is spent on each pixel, with or without a palette. A colour is 0xRRGGBB and
            // its low byte goes first, as rows are stored blue, green, red: 0xFF0000 becomes the
            // bytes 0, 0, 255.
            unsigned c = palette.empty() ? static_cast<unsigned>(rng()) : palette[rng() % palette.size()];
            row[3 * j] = static_cast<unsigned char>(c);
            row[3 * j + 1] = static_cast<unsigned char>(c >> 8);
            row[3 * j + 2] = static_cast<unsigned char>(c >> 16);
        }
    }
    return bm;
}

// Smooth gradients with noise: zoom kernels see real detail, not only noise.
Bitmap24 PhotoLikePicture(int w, int h, std::mt19937& rng)
{
    Bitmap24 bm(w, h);
    for (int i = 0; i < h; ++i) {
        unsigned char* row = bm.ScanLine(i);
        for (int j = 0; j < w; ++j)
            for (int c = 0; c < 3; ++c) {
                // Each channel gets its own wave length, 0.07, 0.14 and 0.21 per pixel, so the
                // three do not move together. The wave gives 28 to 228 and the noise adds -15 to
                // 15, hence 13 to 243; the clamp below matters only if these numbers are changed.
                const int v = static_cast<int>(128 + 100 * std::sin(0.07 * (c + 1) * j + 0.05 * i)) + static_cast<int>(rng() % 31) - 15;
                row[3 * j + c] = static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
    }
    return bm;
}

// Flat patches of random colours. Over a flat area the weighted sums land
// within a few units in the last place of a whole number, where any change of
// rounding order shows after truncation.
Bitmap24 PatchPicture(int w, int h, std::mt19937& rng)
{
    Bitmap24 bm(w, h);
    const int size = 7;
    // The extra column and row hold the cut-off patches at the right and bottom. A width of 53
    // gives 53 / 7 + 1 = 8 columns, and the last pixel, 52, falls in column 52 / 7 = 7.
    std::vector<unsigned> colours(static_cast<std::size_t>((w / size + 1) * (h / size + 1)));
    for (unsigned& c : colours) c = static_cast<unsigned>(rng());
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            const unsigned c = colours[static_cast<std::size_t>((i / size) * (w / size + 1) + j / size)];
            unsigned char* p = bm.ScanLine(i) + 3 * j;
            p[0] = static_cast<unsigned char>(c);
            p[1] = static_cast<unsigned char>(c >> 8);
            p[2] = static_cast<unsigned char>(c >> 16);
        }
    return bm;
}

// The spread comes from the reference statistics, not the fast ones, so an error in the fast
// statistics cannot change the settings under which the views are compared.
double PictureSigma(const Bitmap24& pic)
{
    double ave = 0, sigma = 0;
    CalcAveReference(pic, ave, sigma);
    return sigma;
}

// Guards the process-wide state that the tests change: the user kernel, the instruction set, the
// thread count and the view settings. A test may leave these as it likes, also when it returns
// early on a failure, because TearDown still runs.
class Equivalence : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The byte count is taken from UserCoef but the room from savedCoef_, so a larger UserCoef
        // needs a larger savedCoef_ as well.
        std::memcpy(savedCoef_, UserCoef, sizeof UserCoef);
        savedLevel_ = renderfast::ActiveSimdLevel();
    }
    void TearDown() override
    {
        std::memcpy(UserCoef, savedCoef_, sizeof UserCoef);
        renderfast::SetSimdLevel(savedLevel_);
        // The count is not saved beforehand; 0 is put back, the same value ExpectSame uses when no
        // counts are given.
        renderfast::SetThreadCount(0);
        SetCurrentViewSettings(ViewSettings{});
        CoefE = 0;
    }

    // Renders with the reference and with every instruction set (and the
    // given thread counts) and reports the first differing byte.
    static void ExpectSame(const Bitmap24& pic, int W, int H, const ViewSettings& s, std::vector<int> threads = {0})
    {
        Bitmap24 ref;
        // Rendered once, outside the loops, since one reference serves all instruction sets and
        // thread counts.
        RenderViewReference(pic, W, H, s, ref);
        for (SimdLevel level : renderfast::AvailableSimdLevels()) {
            // A refused level must end the check here. Otherwise the render would run at whatever
            // level was active before and pass under the wrong name.
            ASSERT_TRUE(renderfast::SetSimdLevel(level));
            for (int t : threads) {
                renderfast::SetThreadCount(t);
                Bitmap24 out;
                RenderView(pic, W, H, s, out);
                // The sizes are compared first because the search for a differing byte further
                // down walks both bitmaps by the reference's width and height.
                ASSERT_EQ(out.Width(), ref.Width());
                ASSERT_EQ(out.Height(), ref.Height());
                // The window's frame: the same pixels, opaque. One frame for
                // every call, so it is reused over other sizes' old contents.
                static ViewFrame frame;
                RenderView(pic, W, H, s, frame);
                ASSERT_TRUE(frame.ToBitmap24() == out) << renderfast::SimdLevelName(level) << ", " << Describe(s);
                // A second frame is built from the 24-bit result and compared as raw memory, which
                // also covers the fourth byte of each pixel that ToBitmap24 has no place for.
                // Empty views are left out, as memcmp needs valid pointers even for a length of 0.
                ViewFrame back;
                back.Assign(out);
                if (!frame.Empty()) {
                    ASSERT_EQ(std::memcmp(back.Bits(), frame.Bits(), frame.StrideBytes() * frame.Height()), 0);
                }
                // The fourth byte is also checked by value: the comparison above would still pass
                // if Assign and RenderView both stored the same wrong one.
                for (int i = 0; i < frame.Height(); ++i)
                    for (int j = 0; j < frame.Width(); ++j)
                        ASSERT_EQ(frame.ScanLine(i)[j] >> 24, 0xffu) << "pixel (" << j << ", " << i << ")";
                // Equal bitmaps, the normal case, skip the slow search, which serves only to name
                // the first difference. There j counts bytes: j = 7 is pixel 2, byte 1, its green.
                // The int() makes the stream print numbers and not characters.
                if (out == ref) continue;
                for (int i = 0; i < ref.Height(); ++i)
                    for (int j = 0; j < 3 * ref.Width(); ++j)
                        if (out.ScanLine(i)[j] != ref.ScanLine(i)[j]) {
                            FAIL() << renderfast::SimdLevelName(level) << ", " << t << " threads, picture "
                                   << pic.Width() << "x" << pic.Height() << ", view " << W << "x" << H << ", "
                                   << Describe(s) << ": pixel (" << j / 3 << ", " << i << ") byte " << j % 3
                                   << " is " << int(out.ScanLine(i)[j]) << ", reference "
                                   << int(ref.ScanLine(i)[j]);
                        }
            }
        }
    }

private:
    double savedCoef_[1000];
    SimdLevel savedLevel_ = SimdLevel::Scalar;
};

// Takes the full range of ratios with the brightness step switched on, over pictures of two kinds:
// one with detail, one with flat areas. The generator has a fixed seed, as in the other tests
// here, so a failing case comes back on the next run.
TEST_F(Equivalence, WholeRatioGridWithOffsetsInsideAndOutside)
{
    std::mt19937 rng(1);
    const Bitmap24 pics[] = {PhotoLikePicture(53, 41, rng), PatchPicture(53, 41, rng)};
    const int offsets[][2] = {{0, 0}, {7, -3}, {-11, 5}, {-40, -30}};
    int counter = 0;
    for (const Bitmap24& pic : pics)
        for (int r : RatioGrid())
            for (const auto& o : offsets) {
                if (!Sampled(counter)) continue;
                ViewSettings s = Defaults();
                s.ratio = r;
                s.dX = o[0];
                s.dY = o[1];
                s.CoefY = 0.3;
                s.SigmaY = PictureSigma(pic);
                ExpectSame(pic, 67, 45, s);
                // An ASSERT or FAIL inside ExpectSame leaves only ExpectSame. Without this check
                // the loops would go on and bury the first difference under the reports of all
                // later cases.
                if (HasFatalFailure()) return;
            }
}

TEST_F(Equivalence, EveryZoomMethodAtSeveralRatios)
{
    std::mt19937 rng(2);
    const Bitmap24 pics[] = {RandomPicture(29, 23, rng), PatchPicture(29, 23, rng)};
    // Negative weights and weights above 1 are wanted here: they push sums below 0 and above 255,
    // so the limiting to a byte is compared too.
    for (int k = 0; k < 1000; ++k) UserCoef[k] = std::uniform_real_distribution<double>(-0.4, 1.2)(rng);
    int counter = 0;
    for (const auto& m : ZoomMethods())
        for (const Bitmap24& pic : pics)
            for (int r : {13, 50, 100, 170, 300, 1000})
                for (int off : {0, -3, 4}) {
                    // In sanitizer builds calls 0, 4, 8 and so on are kept. With three offsets per
                    // ratio these first three are offset 0 at ratio 13, -3 at 50 and 4 at 100, so
                    // the offsets take turns.
                    if (!Sampled(counter)) continue;
                    ViewSettings s = Defaults();
                    s.ZoomMethod = m.name;
                    s.ratio = r;
                    s.dX = off;
                    s.dY = -off;
                    ExpectSame(pic, 53, 37, s);
                    if (HasFatalFailure()) return;
                }
    // A name that is not in the table must lead both renderers to the same result too.
    ViewSettings unknown = Defaults();
    unknown.ZoomMethod = "no such method";
    unknown.ratio = 230;
    ExpectSame(pics[1], 53, 37, unknown);
}

TEST_F(Equivalence, UserKernelWithNaNAndInfinities)
{
    std::mt19937 rng(3);
    const Bitmap24 pic = RandomPicture(31, 19, rng);
    // Besides NaN and the infinities: 1e308 overflows to infinity once multiplied by a larger
    // pixel value, and 4.9e-324 is the smallest double above 0, which is lost if an instruction
    // set flushes such values to zero.
    const double specials[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), 1e308, -1e308, 4.9e-324};
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 1000; ++k) UserCoef[k] = std::uniform_real_distribution<double>(-2.0, 2.0)(rng);
        // Places 40, 80, then 120 special values, some on top of each other. Indexes 0 to 300 are
        // the weights for distances of 0 to 3 pixels, at 100 entries per pixel. The refill above
        // removes those of the round before.
        for (int k = 0; k < 40 * (round + 1); ++k) UserCoef[rng() % 301] = specials[rng() % 6];
        for (int r : {37, 100, 260, 900}) {
            ViewSettings s = Defaults();
            s.ZoomMethod = UserZoomMethod;
            s.ratio = r;
            s.dX = -2;
            s.dY = 1;
            s.CoefY = 0.5;
            s.SigmaY = 40;
            ExpectSame(pic, 47, 33, s);
            if (HasFatalFailure()) return;
        }
    }
    // Whole-pixel positions (ratios 100, 50, 25): every column and row meets
    // the same distances 0, 1, 2, 3, so whole tap columns or rows have weight
    // 0, where zero times an infinity must still give NaN.
    const double inf = std::numeric_limits<double>::infinity();
    const double tables[][4] = {{1.0, 0.0, inf, 0.5}, {1.0, inf, 0.0, -inf}, {0.0, 0.0, 1.0, std::nan("")},
                                {1.0, 0.0, 0.0, 0.0}};
    for (const auto& t : tables) {
        for (int k = 0; k < 1000; ++k) UserCoef[k] = 0.25;
        // Entry 100 * d is the weight at a distance of d pixels. The first table gives UserCoef[0]
        // = 1, [100] = 0, [200] = infinity and [300] = 0.5; the 0.25 elsewhere belongs to
        // distances that whole-pixel positions do not meet.
        for (int d = 0; d < 4; ++d) UserCoef[100 * d] = t[d];
        for (int r : {100, 50, 25})
            for (int off : {0, 2, -5}) {
                ViewSettings s = Defaults();
                s.ZoomMethod = UserZoomMethod;
                s.ratio = r;
                s.dX = off;
                s.dY = -off;
                ExpectSame(pic, 47, 33, s);
                if (HasFatalFailure()) return;
            }
    }
}

TEST_F(Equivalence, EverySmoothingFilterIncludingMedianTies)
{
    std::mt19937 rng(4);
    // Pure red, green and blue, and a grey of the same brightness sum 255.
    const std::vector<unsigned> palette = {0xFF0000, 0x00FF00, 0x0000FF, 0x555555, 0x000000, 0x808080, 0xFFFFFF};
    // Four of the seven colours share the sum 255, so most 5x5 blocks hold ties. A median that
    // picks another of the tied pixels returns another colour, which the byte comparison sees.
    const Bitmap24 ties = RandomPicture(37, 29, rng, palette);
    const Bitmap24 noise = RandomPicture(37, 29, rng);
    const Bitmap24 patches = PatchPicture(37, 29, rng);
    int counter = 0;
    for (const auto& m : SmoothMethods())
        for (const Bitmap24* pic : {&ties, &noise, &patches})
            for (int r : {100, 180, 45}) {
                // Sampled() stands first so that the counter also advances for the medians. With
                // the two conditions swapped, it would stand still there and the choice of the
                // other cases would shift.
                if (!Sampled(counter) && m.pair.type < 5) continue; // the medians in full
                ViewSettings s = Defaults();
                // Two runs per case: first the smoothing with nearest-neighbour zoom and no edge
                // filter, so that a difference points at the smoothing, then the same filter
                // between a 6x6 zoom and a 3x3 edge filter.
                s.ZoomMethod = "最近傍補間(1x1)";
                s.SmoothMethod = m.name;
                s.EdgeMethod = NoEdgeMethod;
                s.ratio = r;
                s.dX = 5;
                s.dY = -2;
                ExpectSame(*pic, 61, 43, s);
                s.ZoomMethod = "スプライン補間(6x6)";
                s.EdgeMethod = "全方向(3x3)";
                ExpectSame(*pic, 61, 43, s);
                if (HasFatalFailure()) return;
            }
}

// The binomial filters run in integers. Each output byte sums 9 or 25 input
// bytes at fixed weights; a random 256x256 picture puts every byte value at
// every block position, and a flat picture gives the largest sums.
TEST_F(Equivalence, BinomialFiltersInIntegersForEveryInputValue)
{
    std::mt19937 rng(5);
    const Bitmap24 pic = RandomPicture(256, 256, rng);
    bool seen[5][5][256] = {};
    // Proves that the random picture does what the test relies on. The centres stay 2 pixels from
    // the border so that the 5x5 block lies inside; 252 x 252 centres give each of the 256 values
    // about 248 hits per position. Only the blue byte is looked at.
    for (int i = 2; i < 254; ++i)
        for (int j = 2; j < 254; ++j)
            for (int di = -2; di <= 2; ++di)
                for (int dj = -2; dj <= 2; ++dj) seen[di + 2][dj + 2][pic.ScanLine(i + di)[3 * (j + dj)]] = true;
    for (auto& a : seen)
        for (auto& b : a)
            for (bool v : b) ASSERT_TRUE(v);

    // With binomial weights, 1 2 1 and 1 4 6 4 1 in each direction, the totals are 16 and 256.
    // White then gives sums of 4080 and 65280, the second just under the 65535 that 16 bits can
    // hold.
    Bitmap24 flat(16, 16);
    std::memset(flat.Bits(), 255, flat.ByteSize());
    for (const char* m : {"ガウシアンフィルタ(3x3)", "ガウシアンフィルタ(5x5)"})
        for (const Bitmap24* p : std::initializer_list<const Bitmap24*>{&pic, &flat}) {
            ViewSettings s = Defaults();
            s.ZoomMethod = "最近傍補間(1x1)";
            s.SmoothMethod = m;
            s.EdgeMethod = NoEdgeMethod;
            ExpectSame(*p, p->Width(), p->Height(), s);
        }
}

TEST_F(Equivalence, EveryEdgeFilterFromMinusThreeToTwenty)
{
    std::mt19937 rng(6);
    const Bitmap24 pics[] = {PhotoLikePicture(41, 31, rng), PatchPicture(41, 31, rng)};
    std::vector<double> strengths;
    for (int e = -3; e <= 20; ++e) strengths.push_back(e);
    // Fractions join the whole steps, since strengths such as -0.1 or 13.7 have no exact binary
    // form and make rounding order visible.
    for (double e : {-2.5, -0.1, 0.25, 1.5, 13.7, 19.99}) strengths.push_back(e);
    int counter = 0;
    for (const auto& m : EdgeMethods())
        for (const Bitmap24& pic : pics)
            for (double e : strengths) {
                if (!Sampled(counter)) continue;
                ViewSettings s = Defaults();
                s.EdgeMethod = m.name;
                s.CoefE = e;
                s.ratio = 140;
                s.dX = -3;
                s.dY = 2;
                ExpectSame(pic, 59, 47, s);
                if (HasFatalFailure()) return;
            }
}

TEST_F(Equivalence, BrightnessIncludingTinyShifts)
{
    std::mt19937 rng(7);
    const Bitmap24 pic = RandomPicture(43, 27, rng);
    const double sigma = PictureSigma(pic);
    // A shift far below one level still matters: the way to luma and chroma bytes and back can
    // change a colour by itself. A sigma of 0 makes the shift 0 while the coefficient is not, so
    // both renderers must also agree on that case.
    for (double c : {1e-300, 2.8e-17, -2.8e-17, 0.1, -0.1, 0.3, 1.0, -1.7, 3.0, -3.0})
        for (double sg : {sigma, 0.0}) {
            ViewSettings s = Defaults();
            s.CoefY = c;
            s.SigmaY = sg;
            s.ratio = 90;
            ExpectSame(pic, 51, 31, s);
            s.ZoomMethod = "最近傍補間(1x1)";
            s.ratio = 100;
            ExpectSame(pic, 51, 31, s);
            if (HasFatalFailure()) return;
        }
}

// The brightness shift of every colour: the conversions to luma/chroma and
// back, in SIMD lanes, against AdjustBrightness. All 2^24 colours for a shift
// far below one level, every 16th colour for two larger ones; 1024x1024
// pictures at a time (sanitizer builds: spread samples of them).
TEST_F(Equivalence, BrightnessOfEveryColour)
{
    // 1024 x 1024 is 2^20 pixels, so 16 pictures hold all 2^24 colours. Both sides, 1024 and 256,
    // give rows of a multiple of 4 bytes, which matters because the pixels are written through
    // Bits() as one run without row gaps.
    const int side = 1024 / kScale;
    const unsigned pixels = side * side;
    Bitmap24 pic(side, side), expected(side, side);
    for (double shift : {2.8e-17, 0.37 * 61.2, -3.0 * 58.9}) {
        const unsigned step = shift == 2.8e-17 ? 1 : 16;
        ViewSettings s = Defaults();
        s.ZoomMethod = "最近傍補間(1x1)";
        s.SmoothMethod = "平均化フィルタなし";
        s.EdgeMethod = NoEdgeMethod;
        // Only the product of CoefY and SigmaY is meant to be the shift. Rounding in the division
        // does no harm, as AdjustBrightness and RenderView receive the same pair.
        s.CoefY = shift / 50.0;
        s.SigmaY = 50.0;
        // Full builds draw 16 pictures for step 1 and one for step 16. With kScale 4 a picture has
        // 65536 pixels and the stride is 64 times that, 2^22, which leaves 4 pictures and 1.
        for (unsigned first = 0; first < (1u << 24) / step; first += pixels * kScale * kScale * kScale) {
            for (unsigned k = 0; k < pixels; ++k) {
                // Takes one colour out of each group of step, at a moving place in the group. For
                // step 16, numbers 0, 1, 2 and 17 give colours 0, 17, 34 and 273; without the
                // added remainder the low four bits of blue would stay 0.
                const unsigned c = (first + k) * step + (first + k) % step;
                unsigned char r = static_cast<unsigned char>(c >> 16), g = static_cast<unsigned char>(c >> 8),
                              b = static_cast<unsigned char>(c);
                unsigned char* p = pic.Bits() + 3 * static_cast<std::size_t>(k);
                p[0] = b;
                p[1] = g;
                p[2] = r;
                // Changes r, g and b in place, so the source pixel has to be stored before this
                // call and the expected one after it.
                AdjustBrightness(&r, &g, &b, s.CoefY, s.SigmaY);
                unsigned char* e = expected.Bits() + 3 * static_cast<std::size_t>(k);
                e[0] = b;
                e[1] = g;
                e[2] = r;
            }
            for (SimdLevel level : renderfast::AvailableSimdLevels()) {
                renderfast::SetSimdLevel(level);
                Bitmap24 out;
                RenderView(pic, side, side, s, out);
                ASSERT_TRUE(out == expected) << renderfast::SimdLevelName(level) << ", shift " << shift;
            }
        }
    }
}

// Pictures smaller than the 5x5 filters have no pixel with a full neighbourhood, and views
// narrower than one SIMD register leave only the remainder loops at work. Sizes with a 0 must come
// through as empty views or as views of an empty picture, without a read outside.
TEST_F(Equivalence, TinyAndOddSizes)
{
    std::mt19937 rng(8);
    const int pics[][2] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 17}, {17, 3}, {0, 0}, {0, 5}};
    const int views[][2] = {{1, 1}, {1, 13}, {13, 1}, {2, 3}, {25, 19}, {0, 0}, {0, 7}, {7, 0}, {40, 3}};
    for (const auto& p : pics) {
        const Bitmap24 pic = RandomPicture(p[0], p[1], rng);
        for (const auto& v : views)
            for (int r : {1, 60, 100, 250, 10000})
                for (const char* smooth : {"ガウシアンフィルタ(3x3)", "ガウシアンフィルタ(5x5)", "メディアンフィルタ(5x5)"}) {
                    ViewSettings s = Defaults();
                    s.ratio = r;
                    s.SmoothMethod = smooth;
                    s.EdgeMethod = "全方向S(5x5)";
                    s.CoefY = 0.2;
                    s.SigmaY = 33.3;
                    ExpectSame(pic, v[0], v[1], s);
                    if (HasFatalFailure()) return;
                }
    }
}

TEST_F(Equivalence, OffsetsFarOutside)
{
    std::mt19937 rng(9);
    const Bitmap24 pic = RandomPicture(23, 17, rng);
    // Values next to the picture's 23 columns test where it just enters or leaves the view. With
    // INT_MIN and INT_MAX, adding a view coordinate or changing the sign overflows an int, so
    // positions need a wider type before any arithmetic.
    const int offsets[] = {INT_MIN, -2000000000, -100000, -24, -23, 23, 24, 100000, INT_MAX};
    for (int ox : offsets)
        for (int oy : {0, -16, 17, INT_MIN, INT_MAX})
            for (int r : {1, 100, 10000}) {
                ViewSettings s = Defaults();
                s.ratio = r;
                s.dX = ox;
                s.dY = oy;
                ExpectSame(pic, 31, 21, s);
                if (HasFatalFailure()) return;
            }
}

// Views large enough to be shared out over threads, with the row bands
// falling differently for each thread count.
TEST_F(Equivalence, ThreadCountsDoNotChangeBytes)
{
    std::mt19937 rng(10);
    const Bitmap24 pic = PhotoLikePicture(300 / kScale, 200 / kScale, rng);
    for (int r : {45, 100, 330}) {
        ViewSettings s = Defaults();
        s.ratio = r;
        s.dX = -7;
        s.dY = 9;
        s.CoefY = -0.4;
        s.SigmaY = PictureSigma(pic);
        // 250 rows do not divide evenly by 3, so the bands differ in height. One thread is in the
        // list to tell a fault of the sharing from a fault of the passes themselves.
        ExpectSame(pic, 400 / kScale, 250 / kScale, s, {1, 2, 3, 5});
        // The 5x5 filters read two rows above and below each pixel, so rows at a band's border
        // depend on rows that another thread produced. Brightness settings carry over from the
        // first run.
        s.ZoomMethod = "ランツォシュ補間(6x6)";
        s.SmoothMethod = "移動平均フィルタ(5x5)";
        s.EdgeMethod = "全方向(5x5)";
        s.CoefE = 2.5;
        ExpectSame(pic, 400 / kScale, 250 / kScale, s, {1, 3});
        if (HasFatalFailure()) return;
    }
}

// Successive redraws of one view size reuse the intermediate bitmaps: each
// must still match a fresh reference, whatever the redraw before it left.
TEST_F(Equivalence, RandomRedrawSequences)
{
    std::mt19937 rng(11);
    const std::vector<int> grid = RatioGrid();
    const auto& zooms = ZoomMethods();
    const auto& smooths = SmoothMethods();
    const auto& edges = EdgeMethods();
    for (int k = 0; k < 1000; ++k) UserCoef[k] = std::uniform_real_distribution<double>(-0.3, 1.1)(rng);
    Bitmap24 pic = PhotoLikePicture(40, 30, rng);
    int W = 50, H = 40;
    for (int c = 0; c < 240 / kScale; ++c) {
        if (rng() % 8 == 0) pic = RandomPicture(1 + static_cast<int>(rng() % 45), 1 + static_cast<int>(rng() % 35), rng);
        // The view size changes in about one round of five and can be 0 in either direction. In
        // between it stays, while picture and settings change, which is what puts old contents
        // under a new redraw.
        if (rng() % 5 == 0) {
            W = static_cast<int>(rng() % 70);
            H = static_cast<int>(rng() % 50);
        }
        ViewSettings s = Defaults();
        s.ratio = grid[rng() % grid.size()];
        s.dX = static_cast<int>(rng() % 81) - 40;
        s.dY = static_cast<int>(rng() % 61) - 30;
        s.ZoomMethod = zooms[rng() % zooms.size()].name;
        s.SmoothMethod = smooths[rng() % smooths.size()].name;
        s.EdgeMethod = edges[rng() % edges.size()].name;
        // One round in three has no brightness change; the others run from -3.0 to 3.0 in steps of
        // 0.1. The remainder is cast to int before 30 is taken away, since an unsigned difference
        // would wrap round below 0.
        s.CoefY = rng() % 3 == 0 ? 0.0 : (static_cast<int>(rng() % 61) - 30) / 10.0;
        s.SigmaY = PictureSigma(pic);
        s.CoefE = static_cast<int>(rng() % 24) - 3;
        ExpectSame(pic, W, H, s);
        if (HasFatalFailure()) return;
    }
}

TEST_F(Equivalence, ImgDispShowsTheSameView)
{
    TestSink sink;
    sink.w = 64;
    sink.h = 48;
    std::mt19937 rng(12);
    SetPicture(PhotoLikePicture(50, 40, rng));
    ViewSettings s = Defaults();
    s.ratio = 120;
    s.dX = 3;
    s.CoefY = 0.3;
    // Read back through bmp0, because the picture was handed over to the state and the test keeps
    // no copy of its own.
    s.SigmaY = PictureSigma(*bmp0);
    SetCurrentViewSettings(s);
    DisplayTarget = &sink;
    ImgDisp();
    // The sink lives on this function's stack, so the global pointer to it must be cleared before
    // the function ends.
    DisplayTarget = nullptr;
    Bitmap24 ref;
    // Has to come before SetPicture puts an empty picture in place of the one bmp0 refers to. The
    // result is compared last, when the shared state is already cleared.
    RenderViewReference(*bmp0, 64, 48, s, ref);
    SetPicture(Bitmap24());
    EXPECT_TRUE(sink.image == ref);
}

// The luma of every colour, as the statistics compute it once per pixel,
// against RgbToYuv's; rows of 65536 colours with their sums (sanitizer builds:
// every 4th row).
TEST_F(Equivalence, LumaOfEveryColour)
{
    std::vector<unsigned char> row(3 * 65536), y(65536);
    for (int r = 0; r < 256; r += kScale) {
        unsigned expectedSum = 0;
        std::vector<unsigned char> expected(65536);
        // k runs through all pairs of green and blue for one red: k = 258 is green 1, blue 2. The
        // sum is at most 65536 * 255 = 16711680, well within an unsigned.
        for (int k = 0; k < 65536; ++k) {
            row[3 * k] = static_cast<unsigned char>(k);          // blue
            row[3 * k + 1] = static_cast<unsigned char>(k >> 8); // green
            row[3 * k + 2] = static_cast<unsigned char>(r);
            unsigned char u, v;
            RgbToYuv(static_cast<unsigned char>(r), row[3 * k + 1], row[3 * k], &expected[k], &u, &v);
            expectedSum += expected[k];
        }
        for (SimdLevel level : renderfast::AvailableSimdLevels()) {
            // The kernel of each level is called directly, so the active level does not change and
            // no threads come into play.
            const unsigned sum = renderfast::CompiledKernels(level)->lumaRow(row.data(), 65536, y.data());
            ASSERT_TRUE(y == expected) << renderfast::SimdLevelName(level) << ", red " << r;
            ASSERT_EQ(sum, expectedSum) << renderfast::SimdLevelName(level) << ", red " << r;
        }
    }
}

TEST_F(Equivalence, LumaStatisticsBitForBit)
{
    std::mt19937 rng(13);
    std::vector<Bitmap24> pics;
    pics.push_back(RandomPicture(1, 1, rng));
    pics.push_back(RandomPicture(7, 3, rng));
    pics.push_back(RandomPicture(33, 17, rng));
    pics.push_back(PhotoLikePicture(1001 / kScale, 677 / kScale, rng));
    // No pixels at all: the fast statistics must leave or set the two results just as the
    // reference does. Both sides start from -1, so a value written by only one of them shows.
    pics.push_back(Bitmap24(0, 4));
    Bitmap24 white(64, 48);
    std::memset(white.Bits(), 255, white.ByteSize());
    pics.push_back(white);
    for (const Bitmap24& pic : pics) {
        double ave = -1, sigma = -1;
        CalcAveReference(pic, ave, sigma);
        for (SimdLevel level : renderfast::AvailableSimdLevels())
            for (int t : {1, 3}) {
                renderfast::SetSimdLevel(level);
                renderfast::SetThreadCount(t);
                for (bool alone : {false, true}) {
                    double a = -1, s = -1;
                    renderfast::LumaStatistics(pic, a, s, alone);
                    // Compares the bits and not the values: == would call a NaN different from
                    // itself and 0 equal to -0. EXPECT lets the remaining levels and thread counts
                    // report as well.
                    EXPECT_EQ(std::memcmp(&a, &ave, sizeof a), 0) << renderfast::SimdLevelName(level) << " " << a << " " << ave;
                    EXPECT_EQ(std::memcmp(&s, &sigma, sizeof s), 0) << renderfast::SimdLevelName(level) << " " << s << " " << sigma;
                }
            }
    }
}

} // namespace
