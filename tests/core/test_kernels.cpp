#include <gtest/gtest.h>

#include <cmath>

#include "Bitmap24.h"
#include "Kernels.h"
#include "State.h"

namespace {

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

Bitmap24 Flat(int w, int h, unsigned char v)
{
    Bitmap24 bm(w, h);
    for (std::size_t k = 0; k < bm.ByteSize(); ++k) bm.Bits()[k] = v;
    return bm;
}

// Sets the row pointers as the zoom pass does and samples one pixel (red).
int Zoom(Bitmap24& src, double x, double y, int type, int n)
{
    const int y0 = static_cast<int>(y);
    for (int k = 0; k < n; ++k)
        Lines[k] = src.ScanLine(type == 0 ? y0 : Clamp(y0 + 1 - n / 2 + k, 0, src.Height() - 1));
    unsigned char r, g, b;
    CnvZom(&r, &g, &b, x, y, type, n, src.Width());
    return r;
}

// Sets the rows as the filter passes do and filters one pixel (red).
template <typename F>
int Filter(Bitmap24& bm, int x, int y, int n, F kernel)
{
    for (int k = 0; k < n; ++k) Lines[k] = bm.ScanLine(Clamp(y - n / 2 + k, 0, bm.Height() - 1));
    unsigned char r, g, b;
    kernel(&r, &g, &b, x);
    return r;
}

} // namespace

TEST(Zoom, Lanczos3TableValues)
{
    EXPECT_EQ(sinc3(0), 1.0);
    EXPECT_EQ(sinc3(1), 0.999817);
    EXPECT_EQ(sinc3(201), 0.002034);
    EXPECT_EQ(sinc3(100), 0.0);
    EXPECT_EQ(sinc3(200), 0.0);
    EXPECT_EQ(sinc3(300), 0.0);
    EXPECT_EQ(sinc3(-1), 0.0);
    EXPECT_EQ(sinc3(400), 0.0);
    // 0.29 * 100.0 is just below 29: the entry before is used.
    EXPECT_EQ(CalcW(4, 6, 0.29), sinc3(28));
}

TEST(Zoom, WeightsFollowTheStatedEvaluationOrder)
{
    // Spline16 at a whole distance 2 leaves a residue instead of 0.
    EXPECT_NE(CalcW(5, 4, 2.0), 0.0);
    EXPECT_NEAR(CalcW(5, 4, 2.0), -4.4e-16, 1e-16);
    EXPECT_EQ(CalcW(5, 4, 2.5), 0.0);
    EXPECT_EQ(CalcW(2, 4, 0.0), 1.0);
    EXPECT_EQ(CalcW(2, 4, 1.0), 0.0);
    EXPECT_EQ(CalcW(2, 6, 3.5), 0.0);
    EXPECT_EQ(CalcW(1, 2, 1.5), -0.5); // linear is not clipped
    EXPECT_EQ(CalcW(3, 4, 0.5), 0.0);  // unknown type
}

TEST(Zoom, FlatAreas)
{
    Bitmap24 flat = Flat(8, 8, 200);
    struct Case { int type, n; double x, y; int want; };
    const Case cases[] = {
        {0, 1, 3.0, 3.0, 200}, {1, 2, 3.0, 3.0, 200}, {2, 4, 3.0, 3.0, 200}, {4, 6, 3.0, 3.0, 200},
        {5, 4, 3.0, 3.0, 199},  // the residue at distance 2 and truncation lose one level
        {4, 6, 3.5, 3.5, 197},  // Lanczos weights sum to 0.994298 half-way, not normalised
    };
    for (const Case& c : cases)
        EXPECT_EQ(Zoom(flat, c.x, c.y, c.type, c.n), c.want) << c.type << "/" << c.n << " at " << c.x;
    Bitmap24 one = Flat(8, 8, 1);
    EXPECT_EQ(Zoom(one, 3.0, 3.0, 5, 4), 0);
}

TEST(Zoom, NearestTruncatesAndLinearWeighs)
{
    Bitmap24 ramp(10, 1);
    for (int j = 0; j < 10; ++j) ramp.ScanLine(0)[3 * j + 2] = static_cast<unsigned char>(j * 20);
    EXPECT_EQ(Zoom(ramp, 3.99, 0.0, 0, 1), 60);
    EXPECT_EQ(Zoom(ramp, 5.25, 0.0, 1, 2), 105); // 100 * 0.75 + 120 * 0.25
    // Taps before column 0 repeat column 0 but keep their own weights.
    Bitmap24 one = Flat(1, 1, 100);
    EXPECT_EQ(Zoom(one, 0.0, 0.0, 1, 2), 100);
    EXPECT_EQ(Zoom(one, 0.5, 0.5, 4, 6), static_cast<int>(100 * std::pow(0.994298, 2) + 0.0));
}

TEST(Zoom, OvershootIsClamped)
{
    Bitmap24 edge(8, 1);
    for (int j = 4; j < 8; ++j) edge.ScanLine(0)[3 * j + 2] = 255;
    EXPECT_EQ(Zoom(edge, 2.5, 0.0, 2, 4), 0);   // negative lobe before the step
    EXPECT_EQ(Zoom(edge, 4.5, 0.0, 2, 4), 255); // positive overshoot after it
}

TEST(Smoothing, FlatAreasThroughTheFilters)
{
    int lower3 = 0, lower5 = 0, first5 = -1;
    for (int v = 0; v < 256; ++v) {
        Bitmap24 flat = Flat(5, 5, static_cast<unsigned char>(v));
        auto ave = [&](int type, int n) {
            return Filter(flat, 2, 2, n, [&](unsigned char* r, unsigned char* g, unsigned char* b, int x) {
                CnvAve(r, g, b, x, type, n, 5);
            });
        };
        EXPECT_EQ(ave(3, 3), v);
        EXPECT_EQ(ave(4, 5), v);
        EXPECT_EQ(ave(0, 1), v);
        if (ave(1, 3) == v - 1) ++lower3;
        if (ave(2, 5) == v - 1) { ++lower5; if (first5 < 0) first5 = v; }
    }
    EXPECT_EQ(lower3, 89);
    EXPECT_EQ(lower5, 97);
    EXPECT_EQ(first5, 13);
}

TEST(Smoothing, BinomialWeights)
{
    EXPECT_EQ(CalcW3(3, 3, 1, 1), 0.25);
    EXPECT_EQ(CalcW3(3, 3, 0, 1), 0.125);
    EXPECT_EQ(CalcW3(3, 3, 0, 0), 0.0625);
    EXPECT_EQ(CalcW3(4, 5, 2, 2), 36.0 / 256);
    EXPECT_EQ(CalcW3(4, 5, 1, 4), 4.0 / 256);
    EXPECT_EQ(CalcW3(0, 1, 0, 0), 1.0);
}

TEST(Smoothing, MedianPicksOneWholePixelStably)
{
    Bitmap24 bm(3, 3);
    // Keys: red pixels (255,0,0) and blue ones (0,0,255) tie at 255.
    const unsigned char cols[9][3] = {{0, 0, 255}, {255, 0, 0}, {0, 0, 255}, {255, 0, 0}, {10, 10, 10},
                                      {255, 0, 0}, {0, 0, 255}, {250, 250, 250}, {0, 0, 255}};
    for (int k = 0; k < 9; ++k) {
        unsigned char* p = bm.ScanLine(k / 3) + 3 * (k % 3);
        p[2] = cols[k][0]; p[1] = cols[k][1]; p[0] = cols[k][2];
    }
    for (int k = 0; k < 3; ++k) Lines[k] = bm.ScanLine(k);
    unsigned char r, g, b;
    CnvAve(&r, &g, &b, 1, 5, 3, 3);
    // Sorted: 10,10,10 then the seven 255-keys in block order (0,1,2,3,5,6,8), 750 last:
    // position 4 is block index 3, red.
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);

    Bitmap24 flat = Flat(5, 5, 77);
    flat.ScanLine(2)[3 * 2] = 78; // centre differs only in blue: equal keys keep block order
    for (int k = 0; k < 5; ++k) Lines[k] = flat.ScanLine(k);
    CnvAve(&r, &g, &b, 2, 6, 5, 5);
    EXPECT_EQ(b, 77); // sorted position 12 is the 13th pixel of 24 equal keys before the centre's higher key
}

TEST(Edge, KernelsOnFlatAndSinglePixels)
{
    EXPECT_EQ(CalcW2(1, 5, 3, 1, 1), 1.8888888888888888);
    EXPECT_EQ(CalcW2(1, 5, 3, 0, 1), -0.1111111111111111);
    EXPECT_EQ(CalcW2(-3, 5, 3, 1, 1), 1.0 - 24.0 / 9.0);
    for (int type = 1; type <= 7; ++type) {
        const int n = (type == 1 || type == 3 || type == 5) ? 3 : 5;
        EXPECT_EQ(CalcW2(0, type, n, n / 2, n / 2), 1.0);
        EXPECT_EQ(CalcW2(0, type, n, 0, 0), 0.0);
    }
    EXPECT_EQ(CalcW2(2.5, 9, 5, 0, 0), 1.0);
    EXPECT_EQ(CalcW2(21, 7, 5, 2, 1), 6.0);

    auto edge = [&](Bitmap24& bm, double e) {
        return Filter(bm, 1, 1, 3, [&](unsigned char* r, unsigned char* g, unsigned char* b, int x) {
            CnvEdge(r, g, b, x, e, 5, 3, bm.Width());
        });
    };
    int lost = 0;
    for (int v = 0; v < 256; ++v) {
        Bitmap24 flat = Flat(3, 3, static_cast<unsigned char>(v));
        const int out = edge(flat, 1.0);
        if (out == v - 1) ++lost;
        else EXPECT_EQ(out, v);
    }
    EXPECT_EQ(lost, 98);
    Bitmap24 flat = Flat(3, 3, 128);
    EXPECT_EQ(edge(flat, 1.0), 127);

    Bitmap24 spot = Flat(3, 3, 100);
    spot.ScanLine(1)[3 + 2] = 200;
    EXPECT_EQ(edge(spot, 1.0), 255);
    Bitmap24 hole = Flat(3, 3, 200);
    hole.ScanLine(1)[3 + 2] = 100;
    EXPECT_EQ(edge(hole, 1.0), 11);
    Bitmap24 dark = Flat(3, 3, 0);
    dark.ScanLine(1)[3 + 2] = 100;
    EXPECT_EQ(edge(dark, -3.0), 0);
}

TEST(Edge, BorderColumnsRepeat)
{
    Bitmap24 bm(2, 1);
    bm.ScanLine(0)[2] = 10;
    bm.ScanLine(0)[5] = 250;
    Lines[0] = Lines[1] = Lines[2] = bm.ScanLine(0);
    unsigned char r, g, b;
    GetBlock2(0, 3, 2);
    EXPECT_EQ(RR[0], 10);
    EXPECT_EQ(RR[2], 250);
    GetBlock2(1, 3, 2);
    EXPECT_EQ(RR[0], 10);
    EXPECT_EQ(RR[2], 250);
    CnvEdge(&r, &g, &b, 0, 0.0, 5, 3, 2);
    EXPECT_EQ(r, 10);
}
