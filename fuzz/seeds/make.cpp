// Makes the seeds of the fuzz targets for pictures that move (fuzz/seeds/
// anim_*/): small animations of every kind of disposal and blending, written
// by the format libraries' encoders through the test fixtures. The results
// are kept in the repository. From the top folder, after a release build:
//   g++ -std=c++20 -fPIC fuzz/seeds/make.cpp tests/io/AnimFixtures.cpp -Itests/io -Icore \
//     $(pkg-config --cflags --libs Qt6Core libwebp libwebpmux libjxl libpng16 zlib libavif) -lgif \
//     build/release/core/libpelmora_core.a -o /tmp/make-seeds && (cd fuzz/seeds && /tmp/make-seeds)
#include <QFile>
#include <cstdlib>

#include "AnimFixtures.h"

namespace {
void W(const char* path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) std::abort();
}
} // namespace

int main()
{
    std::vector<RgbaCanvas> c;
    for (int k = 0; k < 3; ++k) c.push_back(PatternCanvas(8, 6, k, k != 0));
    W("anim_webp/three-frames.webp", MakeWebpAnimation(c, {50, 5, 100}, 2));
    W("anim_jxl/three-frames.jxl", MakeJxlAnimation(c, {50, 5, 100}, 2));
    W("anim_avif/three-frames.avif", MakeAvifSequence(c, {50, 5, 100}));
    ApngSpec s; s.w = 8; s.h = 6; s.plays = 2;
    s.frames = {{PatternCanvas(8, 6, 0, true), 0, 0, 1, 10, 0, 0},
                {PatternCanvas(3, 2, 1, true), 1, 1, 3, 100, 2, 1},
                {PatternCanvas(4, 3, 2, true), 2, 2, 0, 0, 1, 1}};
    W("anim_png/three-frames.png", MakeApng(s));
    s.defaultIsFrame0 = false;
    W("anim_png/hidden-default.png", MakeApng(s));
    GifPlan g; g.screenW = 6; g.screenH = 4; g.palette = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff}; g.loops = 0;
    g.frames = {{0, 0, 6, 4, std::vector<unsigned char>(24, 0), -1, 1, 5},
                {1, 1, 2, 2, {1, 3, 1, 1}, 3, 3, 10},
                {0, 0, 1, 1, {2}, -1, 2, 0}};
    W("anim_gif/three-frames.gif", MakeGif(g));
}
