/*
 * Computes each pixel from its position alone, so equal sizes give equal pictures.
 */
#include "TestPictures.h"

Bitmap24 Pattern(int w, int h)
{
    Bitmap24 b(w, h);
    for (int y = 0; y < h; ++y) {
        unsigned char* row = b.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            // At x = 7, y = 4 the bytes are 255, 51, 51.
            row[3 * x] = static_cast<unsigned char>((x + y) % 6 * 51);
            row[3 * x + 1] = static_cast<unsigned char>(y / 3 % 6 * 51);
            row[3 * x + 2] = static_cast<unsigned char>(x / 5 % 6 * 51);
        }
    }
    return b;
}
