/*
 * Holds the process-wide picture and view state; SetPicture swaps the shared snapshot and
 * re-points bmp0 at it.
 */
#include "State.h"

#include "DisplaySink.h"

#include <utility>

namespace {
PictureSnapshot current = std::make_shared<const Bitmap24>();
}

// Needs current initialised first, which its earlier place in this file ensures.
const Bitmap24* bmp0 = current.get();

PictureSnapshot CurrentPicture() { return current; }

void SetPicture(PictureSnapshot picture)
{
    // Null becomes an empty picture, so bmp0 still gets an object to point at.
    current = picture ? std::move(picture) : std::make_shared<const Bitmap24>();
    // Dropping the last share frees the old picture, so bmp0 must follow.
    bmp0 = current.get();
}

void SetPicture(Bitmap24&& picture) { SetPicture(std::make_shared<const Bitmap24>(std::move(picture))); }
int ratio = 100;
int dX = 0;
int dY = 0;
int sX = 0;
int sY = 0;
bool mouse_down = false;

unsigned char* Lines[6] = {};
unsigned char*& Line0 = Lines[0];
unsigned char*& Line1 = Lines[1];
unsigned char*& Line2 = Lines[2];
unsigned char*& Line3 = Lines[3];
unsigned char*& Line4 = Lines[4];
unsigned char*& Line5 = Lines[5];
unsigned char RR[36] = {};
unsigned char GG[36] = {};
unsigned char BB[36] = {};

double AveY = 0;
double SigmaY = 0;
double CoefY = 0;
double CoefE = 0;
double UserCoef[1000] = {};

Stopwatch sw;
const std::string OS = sizeof(void*) == 8 ? "64" : "32";

DisplaySink* DisplayTarget = nullptr;
