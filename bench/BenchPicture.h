// The test picture of the benchmarks: photograph-like content (smooth
// gradients, hard edges, fine noise), the same bytes in every program that
// includes this, so all contenders work on one picture.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

namespace bench {

constexpr int kPictureW = 4000;
constexpr int kPictureH = 3000;
constexpr int kViewW = 1720;
constexpr int kViewH = 880;

// Rows of packed blue, green, red bytes, top row first.
inline std::vector<unsigned char> MakePicture(int w, int h)
{
    std::vector<unsigned char> px(static_cast<std::size_t>(w) * h * 3);
    std::vector<double> wave(static_cast<std::size_t>(w) * 3), ripple(static_cast<std::size_t>(h));
    for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) wave[3 * x + c] = 70.0 * std::sin(x * (0.004 + 0.003 * c) + c);
    for (int y = 0; y < h; ++y) ripple[y] = std::cos(y * 0.0063);
    std::uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
        unsigned char* row = px.data() + static_cast<std::size_t>(y) * w * 3;
        for (int x = 0; x < w; ++x) {
            const int block = ((x / 173) + (y / 131)) % 3 * 35 - 35;
            for (int c = 0; c < 3; ++c) {
                seed = seed * 1664525u + 1013904223u;
                const int noise = static_cast<int>(seed >> 27) - 16;
                const int v = 128 + static_cast<int>(wave[3 * x + c] * ripple[y]) + block + noise;
                row[3 * x + c] = static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
        }
    }
    return px;
}

} // namespace bench
