/*
 * Copies each pixel to its turned place in a new picture, reading row by row; odd turns swap width
 * and height.
 */
#include "QuarterTurn.h"

#include <cstring>

Bitmap24 QuarterTurned(const Bitmap24& picture, int quarters)
{
    // A C++ remainder keeps the dividend's sign: -1 stays -1, then becomes 3, three quarters
    // clockwise.
    const int q = ((quarters % 4) + 4) % 4;
    const int w = picture.Width(), h = picture.Height();
    Bitmap24 out;
    if (q == 0) {
        out = picture;
        return out;
    }
    if (q == 2) out.SetSizeForOverwrite(w, h);
    else out.SetSizeForOverwrite(h, w);
    for (int y = 0; y < h; ++y) {
        const unsigned char* src = picture.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            // Where (x, y) lands: clockwise it goes to column h-1-y, row x.
            int tx, ty;
            if (q == 1) {
                tx = h - 1 - y;
                ty = x;
            } else if (q == 2) {
                tx = w - 1 - x;
                ty = h - 1 - y;
            } else {
                // With w = 3, the top right pixel (2, 0) lands at (0, 0).
                tx = y;
                ty = w - 1 - x;
            }
            std::memcpy(out.ScanLine(ty) + static_cast<std::size_t>(tx) * 3u, src + static_cast<std::size_t>(x) * 3u, 3);
        }
    }
    return out;
}
