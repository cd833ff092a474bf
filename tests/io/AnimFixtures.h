// Small animations written by the format libraries' own encoders, and what
// each of their frames must show.
#pragma once
#include <QByteArray>
#include <vector>

#include "Bitmap24.h"

// A GIF of explicit colour indexes: one global table of colours.
struct GifFramePlan {
    int left = 0, top = 0, w = 0, h = 0;
    std::vector<unsigned char> indexes; // w * h, rows top down
    int transparent = -1;
    int disposal = 0; // 0..3
    int delayCs = 10;
};
struct GifPlan {
    int screenW = 0, screenH = 0;
    std::vector<unsigned> palette; // 0xRRGGBB, a power of two entries
    int background = 0;
    int loops = -1; // the looping extension's count; -1: none
    std::vector<GifFramePlan> frames;
};
QByteArray MakeGif(const GifPlan& plan);
// What frame k shows, composited independently of the reader: the screen
// starts white under a first frame with a transparent colour, else black
// (no frame here leaves the screen uncovered without one).
Bitmap24 ExpectedGifFrame(const GifPlan& plan, int k);

// Lossless animated WebP from full canvases of RGBA (bytes r, g, b, a).
struct RgbaCanvas {
    int w = 0, h = 0;
    std::vector<unsigned char> rgba;
};
QByteArray MakeWebpAnimation(const std::vector<RgbaCanvas>& frames, const std::vector<int>& delaysMs, int loops);
// Lossless animated JPEG XL of the same canvases, delays in ms (1000 ticks a second).
QByteArray MakeJxlAnimation(const std::vector<RgbaCanvas>& frames, const std::vector<int>& delaysMs, int loops);
// Animated PNG assembled from frames that libpng writes (RGBA, 8 bits).
struct ApngFrameSpec {
    RgbaCanvas pixels;
    int x = 0, y = 0;
    int delayNum = 1, delayDen = 10;
    int dispose = 0, blend = 0; // the fcTL codes
};
struct ApngSpec {
    int w = 0, h = 0;
    int plays = 0;
    bool defaultIsFrame0 = true; // else the IDAT picture is not part of the animation
    std::vector<ApngFrameSpec> frames;
};
QByteArray MakeApng(const ApngSpec& plan);
// Frame k composited here, straight alpha "over" in real numbers, rounded.
RgbaCanvas ExpectedApngFrame(const ApngSpec& plan, int k);
// A PNG file turned into two frames of the same picture: its IDAT picture,
// then the same data again as the second frame.
QByteArray TwoFramesOf(const QByteArray& png);
// Lossless AVIF image sequence (libaom through libavif), delays in ms.
QByteArray MakeAvifSequence(const std::vector<RgbaCanvas>& frames, const std::vector<int>& delaysMs);
// A canvas of distinct colours and alpha levels, different for each seed.
RgbaCanvas PatternCanvas(int w, int h, int seed, bool alpha);
// RGBA over white, as the shown picture (BGR, rounded).
Bitmap24 OverWhite(const RgbaCanvas& c);
