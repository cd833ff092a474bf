// Process-wide image and view state. The window's handlers read and write
// these by name; a redraw copies what it needs into a ViewSettings once
// (PrepareRedraw), and the passes below it read only that.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Bitmap24.h"
#include "Stopwatch.h"

// A picture as an immutable snapshot: whoever reads it on another thread (a
// redraw, the statistics, the walk's cache) holds a share of it, so a new
// picture neither waits for a reader nor changes under one.
using PictureSnapshot = std::shared_ptr<const Bitmap24>;

// Working image and view.
extern const Bitmap24* bmp0; // the loaded picture, 24-bit: the current snapshot's pixels, 0x0 until a picture arrives
// The current picture, shared; and a new one (the state's thread only).
PictureSnapshot CurrentPicture();
void SetPicture(PictureSnapshot picture);
void SetPicture(Bitmap24&& picture);
extern int ratio;           // display ratio in percent, 1..10000
extern int dX, dY;          // display offset in source pixels, unbounded
extern int sX, sY;          // press point of a drag, control pixels
extern bool mouse_down;     // a press on the image is waiting for its release

// Pixel access for the per-pixel kernels: row k of the neighbourhood is Line<k>.
extern unsigned char* Lines[6];
extern unsigned char*& Line0;
extern unsigned char*& Line1;
extern unsigned char*& Line2;
extern unsigned char*& Line3;
extern unsigned char*& Line4;
extern unsigned char*& Line5;
extern unsigned char RR[36], GG[36], BB[36];

// Statistics and adjustments.
extern double AveY;
extern double SigmaY;
extern double CoefY;        // brightness, multiples of SigmaY, -3..3
extern double CoefE;        // edge strength, -3..20; 0 switches the edge pass off
extern double UserCoef[1000];

// Timing and build tag.
extern Stopwatch sw;
extern const std::string OS; // "64" or "32", from the pointer size of the build

// Sizing limits.
constexpr int WSUB = 200;
constexpr int HSUB = 200;
constexpr int WMIN = 560;
constexpr int WADD = 30;
constexpr int HADD = 120;
constexpr int IMIN = 10;
constexpr int WMAX = 3000;
constexpr int HMAX = 3000;
