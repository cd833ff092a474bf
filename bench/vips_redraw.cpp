// The nearest libvips equivalent of one redraw, for bench/compare.sh: from
// the same 4000x3000 picture in memory, crop the part a 1720x880 view shows
// at the ratio, resize it with the cubic kernel, convolve with the 3x3
// binomial and the 3x3 sharpening mask (integer masks, libvips's fastest
// convolution), and write the result to memory.
//
// Usage: pelmora_vips_bench REPETITIONS RATIO...
// Prints one line per redraw, "vips RATIO MS", after two unmeasured ones.
#include <vips/vips8>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BenchPicture.h"

using vips::VImage;

int main(int argc, char** argv)
{
    if (VIPS_INIT(argv[0])) vips_error_exit(nullptr);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s REPETITIONS RATIO...\n", argv[0]);
        return 2;
    }
    vips_cache_set_max(0); // every redraw computes, nothing is served from the operation cache
    const int reps = std::atoi(argv[1]);
    std::vector<unsigned char> px = bench::MakePicture(bench::kPictureW, bench::kPictureH);
    VImage in = VImage::new_from_memory(px.data(), px.size(), bench::kPictureW, bench::kPictureH, 3,
                                        VIPS_FORMAT_UCHAR);
    VImage binomial = VImage::new_matrixv(3, 3, 1.0, 2.0, 1.0, 2.0, 4.0, 2.0, 1.0, 2.0, 1.0);
    binomial.set("scale", 16.0);
    VImage sharpen = VImage::new_matrixv(3, 3, -1.0, -1.0, -1.0, -1.0, 17.0, -1.0, -1.0, -1.0, -1.0);
    sharpen.set("scale", 9.0);

    for (int a = 2; a < argc; ++a) {
        const int ratio = std::atoi(argv[a]);
        const int cw = std::min(bench::kPictureW, (bench::kViewW * 100 + ratio - 1) / ratio);
        const int ch = std::min(bench::kPictureH, (bench::kViewH * 100 + ratio - 1) / ratio);
        for (int r = 0; r < reps + 2; ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            VImage out = in.crop(0, 0, cw, ch)
                             .resize(ratio / 100.0, VImage::option()->set("kernel", VIPS_KERNEL_CUBIC))
                             .conv(binomial, VImage::option()->set("precision", VIPS_PRECISION_INTEGER))
                             .conv(sharpen, VImage::option()->set("precision", VIPS_PRECISION_INTEGER));
            std::size_t size = 0;
            void* buf = out.write_to_memory(&size);
            g_free(buf);
            const auto t1 = std::chrono::steady_clock::now();
            if (r >= 2) std::printf("vips %d %.3f\n", ratio, std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
    }
    vips_shutdown();
    return 0;
}
