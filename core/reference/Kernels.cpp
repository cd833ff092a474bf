/*
 * Computes one output pixel per call: a block of n by n pixels is copied from the rows in Lines
 * into RR, GG and BB, then weighed or, for two smoothing types, ranked. The caller must point
 * Lines at n rows first, already clamped vertically, because only columns are clamped here.
 */
#include "Kernels.h"

#include <cmath>
#include <utility>

#include "State.h"

namespace {

inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

} // namespace

double CalcW(int type, int n, double d) { return CalcW(type, n, d, UserCoef); }

// The block starts n / 2 - 1 columns left of x, so x = 10 with n = 4 reads columns 9 to 12.
// Columns beyond the edge repeat the border pixel; type 0 repeats column x throughout.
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
    // Truncation equals rounding down only for coordinates of 0 or more, which callers must
    // ensure.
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
        // Distances use the unclamped tap position, so a repeated border pixel keeps the weight of
        // the place it fills in for. The row offset must match the one used to fill Lines.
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

// Centred on x, unlike GetBlock: x = 10 with n = 5 reads columns 8 to 12.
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

void CnvAve(unsigned char* r, unsigned char* g, unsigned char* b, int x, int type, int n, int width)
{
    GetBlock2(x, n, width);
    // These types take the median by R + G + B and copy that whole pixel, so no new colour arises.
    // The arrays hold 25 entries, which limits n to 5.
    if (type == 5 || type == 6) {
        const int N = n * n;
        int key[25];
        int idx[25];
        for (int k = 0; k < N; ++k) {
            key[k] = RR[k] + GG[k] + BB[k];
            idx[k] = k;
        }
        for (int p = 0; p <= N - 2; ++p) {
            for (int k = N - 1; k >= p + 1; --k) {
                // The strict comparison leaves equal sums in block order, which settles the pixel
                // chosen on a tie.
                if (key[k] < key[k - 1]) {
                    std::swap(key[k], key[k - 1]);
                    std::swap(idx[k], idx[k - 1]);
                }
            }
        }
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

// Negative weights can push a sum outside the byte range, where ToByte clamps it: type 1, n = 3, e
// = 1 with centre 200 and arms of 100 gives 360 - 80 = 280, stored as 255.
void CnvEdge(unsigned char* r, unsigned char* g, unsigned char* b, int x, double e, int type, int n, int width)
{
    GetBlock2(x, n, width);
    double sr = 0, sg = 0, sb = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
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
