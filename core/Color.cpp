/*
 * Converts pixels between RGB and YUV and shifts a pixel's brightness in place. AdjustBrightness
 * goes to YUV, moves the luma alone by coefY * sigmaY and converts back with the chroma bytes
 * unchanged.
 */
#include "Color.h"

#include "Kernels.h"

void RgbToYuv(unsigned char R, unsigned char G, unsigned char B, unsigned char* Y, unsigned char* U, unsigned char* V)
{
    *Y = ToByte(((0.299 * R + 0.587 * G) + 0.114 * B) + 0.5);
    *U = ToByte(((-0.169 * R + -0.331 * G) + 0.5 * B) + 128.5);
    *V = ToByte(((0.5 * R + -0.419 * G) + -0.081 * B) + 128.5);
}

void YuvToRgb(unsigned char Y, unsigned char U, unsigned char V, unsigned char* R, unsigned char* G, unsigned char* B)
{
    const double u = U - 128;
    const double v = V - 128;
    *R = ToByte((v * 1.402 + Y) + 0.5);
    *G = ToByte((-0.344 * u + Y + -0.714 * v) + 0.5);
    *B = ToByte((Y + 1.772 * u) + 0.5);
}

void AdjustBrightness(unsigned char* R, unsigned char* G, unsigned char* B, double coefY, double sigmaY)
{
    unsigned char y, u, v;
    RgbToYuv(*R, *G, *B, &y, &u, &v);
    const double shifted = (static_cast<double>(y) + coefY * sigmaY) + 0.5;
    // Truncate toward zero to a 32-bit integer; out-of-range shifts saturate first.
    int t;
    // The negated test also catches NaN, which becomes 0; casting NaN or an out-of-range double to
    // int is undefined. Luma 100 with coefY -0.5 and sigmaY 40 gives 80.5, truncated to 80.
    if (!(shifted > -2147483648.0)) t = shifted != shifted ? 0 : -2147483647 - 1;
    else if (shifted >= 2147483648.0) t = 2147483647;
    else t = static_cast<int>(shifted);
    y = static_cast<unsigned char>(t < 0 ? 0 : (t > 255 ? 255 : t));
    YuvToRgb(y, u, v, R, G, B);
}
