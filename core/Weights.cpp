/*
 * Chooses a formula, table or constant by type number, and for most zoom kernels by n too, and
 * returns the weight of a single tap. Callers loop over the block and sum sample times weight;
 * nothing here normalises that sum. An unmatched zoom type or size weighs 0, an unmatched
 * smoothing or edge type 1.
 */
#include "Weights.h"

namespace {

// c3*d*d*d + c2*d*d + c1*d + c0, products from the left, sums in this order.
inline double Cubic(double c3, double c2, double c1, double c0, double d)
{
    return ((c3 * d * d * d + c2 * d * d) + c1 * d) + c0;
}

} // namespace

// Takes d as an absolute distance, since the polynomial ranges are only tested upwards. For type 2
// with n = 4, d = 0.5 gives 0.5625 and d = 1.5 gives -0.0625, so four taps around a midpoint sum
// to 1.
double CalcW(int type, int n, double d, const double* userCoef)
{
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
    if (type == 4) return sinc3(static_cast<int>(d * 100.0));
    if (type == 6) {
        // The caller's n <= 6 keeps the index within 300; guard the table anyway.
        const double k = d * 100.0;
        // The negated range test also catches a NaN distance, which must not reach the integer
        // cast.
        if (!userCoef || !(k >= 0.0 && k < 1000.0)) return 0.0;
        return userCoef[static_cast<int>(k)];
    }
    return 0.0;
}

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
        // Only the upper three rows of the symmetric table are stored: row 3 reads row 1, row 4
        // reads row 0.
        return kBinomial5[i <= 2 ? i : 4 - i][j];
    default: return 1.0;
    }
}

// The centre gains what the other positions subtract. Type 1 with n = 3 and e = 1 gives 1.8 in the
// centre and -0.2 on four arms, which sums to 1.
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
        // The outer entries sum to -20 and so balance the centre's 20/21; the table's own middle
        // entry is never read.
        return kPattern7[i][j] * e / 21;
    default: return 1.0;
    }
}
