// Per-pixel colour conversions of the reference: luma/chroma and back, and
// the brightness shift of one pixel.
#pragma once

void RgbToYuv(unsigned char R, unsigned char G, unsigned char B, unsigned char* Y, unsigned char* U, unsigned char* V);
void YuvToRgb(unsigned char Y, unsigned char U, unsigned char V, unsigned char* R, unsigned char* G, unsigned char* B);
// Shifts the luma of one pixel by coefY * sigmaY; chroma stays.
void AdjustBrightness(unsigned char* R, unsigned char* G, unsigned char* B, double coefY, double sigmaY);
