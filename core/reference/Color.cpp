/*
 * Converts a pixel to byte luma and chroma and back; the brightness shift calls both around a
 * change of luma alone. ToByte truncates, so the added 0.5 rounds to nearest, and 128.5 also
 * centres chroma on 128.
 */
#include "Color.h"

#include "ColorWeights.h"
#include "Weights.h"

using namespace colorweights;

void RgbToYuv(unsigned char R, unsigned char G, unsigned char B, unsigned char* Y, unsigned char* U, unsigned char* V)
{
    *Y = ToByte(((kYR * R + kYG * G) + kYB * B) + 0.5);
    *U = ToByte(((kUR * R + kUG * G) + kUB * B) + 128.5);
    *V = ToByte(((kVR * R + kVG * G) + kVB * B) + 128.5);
}

void YuvToRgb(unsigned char Y, unsigned char U, unsigned char V, unsigned char* R, unsigned char* G, unsigned char* B)
{
    const double u = U - 128;
    const double v = V - 128;
    *R = ToByte((v * kRV + Y) + 0.5);
    *G = ToByte((kGU * u + Y + kGV * v) + 0.5);
    *B = ToByte((Y + kBU * u) + 0.5);
}

void AdjustBrightness(unsigned char* R, unsigned char* G, unsigned char* B, double coefY, double sigmaY)
{
    unsigned char y, u, v;
    RgbToYuv(*R, *G, *B, &y, &u, &v);
    const double shifted = (static_cast<double>(y) + coefY * sigmaY) + 0.5;
    // Truncate toward zero to a 32-bit integer; out-of-range shifts saturate first.
    int t;
    // NaN fails this comparison too and becomes 0; both bounds keep the cast below within the
    // range of int.
    if (!(shifted > -2147483648.0)) t = shifted != shifted ? 0 : -2147483647 - 1;
    else if (shifted >= 2147483648.0) t = 2147483647;
    else t = static_cast<int>(shifted);
    // Luma 200 with coefY 1.5 and sigmaY 40 reaches 260 and is stored as 255.
    y = static_cast<unsigned char>(t < 0 ? 0 : (t > 255 ? 255 : t));
    YuvToRgb(y, u, v, R, G, B);
}
