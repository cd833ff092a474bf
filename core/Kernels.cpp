/*
 * Computes single output pixels for zooming, smoothing and edge enhancement. Each Cnv function
 * first copies an n x n block around the source column from the rows in Lines into RR, GG and BB,
 * then sums it with weights from the matching CalcW function, or picks one pixel of it. The caller
 * must have pointed Lines at the right n rows beforehand, and each call overwrites the block of
 * the one before.
 */
#include "Kernels.h"

#include <cmath>

#include "State.h"

namespace {

inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// c3*d*d*d + c2*d*d + c1*d + c0, products from the left, sums in this order.
inline double Cubic(double c3, double c2, double c1, double c0, double d)
{
    return ((c3 * d * d * d + c2 * d * d) + c1 * d) + c0;
}

} // namespace

double CalcW(int type, int n, double d)
{
    // No cut-off is needed at d > 1: with n = 2 both taps lie within one pixel of the point.
    if (type == 1 && n == 2) return -1.0 * d + 1.0;
    if (type == 2 && n == 4) {
        if (d <= 1) return (1.5 * d * d * d + -2.5 * d * d) + 1.0;
        if (d <= 2) return Cubic(-0.5, 2.5, -4.0, 2.0, d);
        return 0.0;
    }
    if (type == 2 && n == 6) {
        if (d <= 1) return (4.0 / 3.0 * d * d * d + -7.0 / 3.0 * d * d) + 1.0;
        if (d <= 2) return Cubic(-7.0 / 12.0, 3.0, -59.0 / 12.0, 5.0 / 2.0, d);
        if (d <= 3) return Cubic(1.0 / 12.0, -2.0 / 3.0, 7.0 / 4.0, -3.0 / 2.0, d);
        return 0.0;
    }
    if (type == 5 && n == 4) {
        if (d <= 1) return Cubic(1.0, -9.0 / 5.0, -1.0 / 5.0, 1.0, d);
        if (d <= 2) return Cubic(-1.0 / 3.0, 9.0 / 5.0, -46.0 / 15.0, 8.0 / 5.0, d);
        return 0.0;
    }
    if (type == 5 && n == 6) {
        if (d <= 1) return Cubic(13.0 / 11.0, -453.0 / 209.0, -3.0 / 209.0, 1.0, d);
        if (d <= 2) return Cubic(-6.0 / 11.0, 612.0 / 209.0, -1038.0 / 209.0, 540.0 / 209.0, d);
        if (d <= 3) return Cubic(1.0 / 11.0, -159.0 / 209.0, 434.0 / 209.0, -384.0 / 209.0, d);
        return 0.0;
    }
    // The table is indexed in hundredths of a pixel, truncated: d = 1.234 reads entry 123.
    if (type == 4) return sinc3(static_cast<int>(d * 100.0));
    if (type == 6) {
        // The caller's n <= 6 keeps the index within 300; guard the table anyway.
        const double k = d * 100.0;
        // Written as a negated range so that NaN is refused too.
        if (!(k >= 0.0 && k < 1000.0)) return 0.0;
        return UserCoef[static_cast<int>(k)];
    }
    // A type and n that match no kernel weigh nothing, so every sum in CnvZom stays 0.
    return 0.0;
}

// Columns beyond the picture repeat its edge pixel: n = 4 at x = 0 asks for -1, 0, 1, 2 and gets
// 0, 0, 1, 2. Type 0 puts column x in every cell of a row. Pixels are stored blue first, hence red
// at offset 2.
void GetBlock(int x, int type, int n, int width)
{
    for (int i = 0; i < n && i < 6; ++i) {
        const unsigned char* row = Lines[i];
        for (int j = 0; j < n; ++j) {
            const int c = Clamp(type == 0 ? x : x - n / 2 + 1 + j, 0, width - 1);
            RR[i * n + j] = row[3 * c + 2];
            GG[i * n + j] = row[3 * c + 1];
            BB[i * n + j] = row[3 * c];
        }
    }
}

void CnvZom(unsigned char* r, unsigned char* g, unsigned char* b, double x, double y, int type, int n, int width)
{
    const int tx = static_cast<int>(x);
    const int ty = static_cast<int>(y);
    GetBlock(tx, type, n, width);
    if (type == 0) {
        *r = RR[0];
        *g = GG[0];
        *b = BB[0];
        return;
    }
    double sr = 0, sg = 0, sb = 0;
    for (int i = 0; i < n; ++i) {
        // The tap positions must match the columns GetBlock took and the rows in Lines. For y =
        // 10.25 and n = 4 they are 9 to 12, at distances 1.25, 0.25, 0.75 and 1.75. Positions are
        // not clamped here, so a repeated edge pixel keeps the weight of the place it fills.
        const double wy = CalcW(type, n, std::fabs(static_cast<double>(ty + 1 + i - n / 2) - y));
        for (int j = 0; j < n; ++j) {
            const double w = CalcW(type, n, std::fabs(static_cast<double>(tx + 1 + j - n / 2) - x)) * wy;
            sr += RR[i * n + j] * w;
            sg += GG[i * n + j] * w;
            sb += BB[i * n + j] * w;
        }
    }
    *r = ToByte(sr);
    *g = ToByte(sg);
    *b = ToByte(sb);
}

// Unlike GetBlock, centres the block on x, which suits odd n: n = 5 at x = 0 gives columns 0, 0,
// 0, 1, 2.
void GetBlock2(int x, int n, int width)
{
    for (int i = 0; i < n && i < 5; ++i) {
        const unsigned char* row = Lines[i];
        for (int j = 0; j < n; ++j) {
            const int c = Clamp(x - n / 2 + j, 0, width - 1);
            RR[i * n + j] = row[3 * c + 2];
            GG[i * n + j] = row[3 * c + 1];
            BB[i * n + j] = row[3 * c];
        }
    }
}

// The weights sum to 1 when types 1 and 3 are used with n = 3 and types 2 and 4 with n = 5, so
// flat areas keep their value. For type 3 that is 0.25 + 4 * 0.125 + 4 * 0.0625.
double CalcW3(int type, int n, int j, int i)
{
    static const double kBinomial5[3][5] = {
        {1.0 / 256, 4.0 / 256, 6.0 / 256, 4.0 / 256, 1.0 / 256},
        {4.0 / 256, 16.0 / 256, 24.0 / 256, 16.0 / 256, 4.0 / 256},
        {6.0 / 256, 24.0 / 256, 36.0 / 256, 24.0 / 256, 6.0 / 256},
    };
    const int h = n / 2;
    switch (type) {
    case 1: return 1.0 / 9.0;
    case 2: return 0.04;
    case 3:
        if (i == h && j == h) return 0.25;
        if (i == h || j == h) return 0.125;
        return 0.0625;
    case 4:
        if (i < 0 || i > 4 || j < 0 || j > 4) return 0.0;
        // The kernel is symmetric, so rows 3 and 4 are read from rows 1 and 0.
        return kBinomial5[i <= 2 ? i : 4 - i][j];
    default: return 1.0;
    }
}

void CnvAve(unsigned char* r, unsigned char* g, unsigned char* b, int x, int type, int n, int width)
{
    GetBlock2(x, n, width);
    if (type == 5 || type == 6) {
        const int N = n * n;
        // Room for a 5 x 5 block; n must not exceed 5.
        int key[25];
        int idx[25];
        for (int k = 0; k < N; ++k) {
            key[k] = RR[k] + GG[k] + BB[k];
            idx[k] = k;
        }
        // Sorts by brightness sum, carrying the block index along. Swapping only on strictly
        // smaller keys leaves equal pixels in block order, which decides which of them becomes the
        // median.
        for (int p = 0; p <= N - 2; ++p) {
            for (int k = N - 1; k >= p + 1; --k) {
                if (key[k] < key[k - 1]) {
                    std::swap(key[k], key[k - 1]);
                    std::swap(idx[k], idx[k - 1]);
                }
            }
        }
        // The middle entry, the fifth of nine for n = 3. All three channels come from that one
        // pixel, so no new colour arises.
        const int m = idx[N / 2];
        *r = RR[m];
        *g = GG[m];
        *b = BB[m];
        return;
    }
    double sr = 0, sg = 0, sb = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const double w = CalcW3(type, n, j, i);
            sr += RR[i * n + j] * w;
            sg += GG[i * n + j] * w;
            sb += BB[i * n + j] * w;
        }
    }
    *r = ToByte(sr);
    *g = ToByte(sg);
    *b = ToByte(sb);
}

// The weights sum to 1 for any strength e, with n = 3 for types 1, 3 and 5 and n = 5 for types 2,
// 4, 6 and 7. Type 1 at e = 1 has a centre of 1.8 and four arms of -0.2: a pixel of 20 among tens
// becomes 28. At e = 0 the pixel stays as it is.
double CalcW2(double e, int type, int n, int j, int i)
{
    static const int kPattern7[5][5] = {
        {-1, -3, -4, -3, -1},
        {-3, 0, 6, 0, -3},
        {-4, 6, 20, 6, -4},
        {-3, 0, 6, 0, -3},
        {-1, -3, -4, -3, -1},
    };
    const int h = n / 2;
    const bool centre = (i == h && j == h);
    switch (type) {
    case 1:
    case 3: {
        if (centre) return e * 4 / 5 + 1;
        const bool chosen = type == 1 ? (i == h || j == h) : (j == i || j == n - 1 - i);
        return chosen ? e / -5 : 0.0;
    }
    case 2:
    case 4: {
        if (centre) return e * 8 / 9 + 1;
        const bool chosen = type == 2 ? (i == h || j == h) : (j == i || j == n - 1 - i);
        return chosen ? e / -9 : 0.0;
    }
    case 5: return centre ? e * 8 / 9 + 1 : e / -9;
    case 6: return centre ? e * 24 / 25 + 1 : e / -25;
    case 7:
        if (i < 0 || i > 4 || j < 0 || j > 4) return 0.0;
        if (centre) return e * 20 / 21 + 1;
        // The pattern's entries around the centre add up to -20, which balances the centre's e *
        // 20 / 21.
        return kPattern7[i][j] * e / 21;
    default: return 1.0;
    }
}

void CnvEdge(unsigned char* r, unsigned char* g, unsigned char* b, int x, double e, int type, int n, int width)
{
    GetBlock2(x, n, width);
    double sr = 0, sg = 0, sb = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            // Negative weights can carry the sums below 0 or above 255, so they stay in double
            // until ToByte.
            const double w = CalcW2(e, type, n, j, i);
            sr += RR[i * n + j] * w;
            sg += GG[i * n + j] * w;
            sb += BB[i * n + j] * w;
        }
    }
    *r = ToByte(sr);
    *g = ToByte(sg);
    *b = ToByte(sb);
}
