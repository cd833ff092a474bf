// Writes the benchmarks' test picture at any size as a binary PPM (red,
// green, blue), for tools that take that format:
//   bench_picture_ppm WIDTH HEIGHT FILE
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "BenchPicture.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_picture_ppm WIDTH HEIGHT FILE\n");
        return 2;
    }
    const int w = std::atoi(argv[1]), h = std::atoi(argv[2]);
    if (w <= 0 || h <= 0) return 2;
    std::vector<unsigned char> px = bench::MakePicture(w, h);
    for (std::size_t i = 0; i + 2 < px.size(); i += 3) std::swap(px[i], px[i + 2]);
    std::FILE* f = std::fopen(argv[3], "wb");
    if (!f) return 1;
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    const bool ok = std::fwrite(px.data(), 1, px.size(), f) == px.size();
    return std::fclose(f) == 0 && ok ? 0 : 1;
}
