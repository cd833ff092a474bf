#include "ViewMath.h"

#include <climits>
#include <cmath>

#include "State.h"

int Calc_StepRatio(int dir, int r)
{
    if (dir == 0) {
        if (r < 10) return 1;
        if (r < 200) return 10;
        if (r < 500) return 20;
        if (r < 1000) return 50;
        if (r < 2000) return 100;
        if (r < 5000) return 200;
        if (r < 10000) return 500;
        return 0;
    }
    if (r < 2) return 0;
    if (r <= 10) return 1;
    if (r <= 200) return 10;
    if (r <= 500) return 20;
    if (r <= 1000) return 50;
    if (r <= 2000) return 100;
    if (r <= 5000) return 200;
    if (r <= 10000) return 500;
    return 0;
}

int NextRatio(int r) { return r + Calc_StepRatio(0, r); }
int PreviousRatio(int r) { return r - Calc_StepRatio(1, r); }

Layout ResizeLayout(int srcW, int srcH, int r, Size2 screen)
{
    Layout l{};
    // 64-bit products: a large picture at 10000 % exceeds 32 bits.
    long long w = static_cast<long long>(srcW) * r / 100;
    long long h = static_cast<long long>(srcH) * r / 100;
    if (w >= screen.w - WSUB) w = screen.w - WSUB;
    if (h >= screen.h - HSUB) h = screen.h - HSUB;
    l.image = {static_cast<int>(w), static_cast<int>(h)};
    l.window.w = l.image.w <= WMIN ? WMIN : l.image.w + WADD;
    l.window.h = l.image.h + HADD;
    return l;
}

Layout ReleaseLayout(Size2 boxes, Size2 screen)
{
    Layout l{};
    l.image.w = boxes.w < IMIN ? IMIN : (boxes.w > WMAX ? WMAX : boxes.w);
    l.image.h = boxes.h < IMIN ? IMIN : (boxes.h > HMAX ? HMAX : boxes.h);
    if (l.image.w < screen.w - WSUB)
        l.window.w = l.image.w <= WMIN ? WMIN : l.image.w + WADD;
    else
        l.window.w = screen.w - WSUB + WADD;
    if (l.image.h < screen.h - HSUB)
        l.window.h = l.image.h + HADD;
    else
        l.window.h = screen.h - HSUB + HADD;
    return l;
}

namespace {
int Saturate(long long v) { return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v)); }
} // namespace

int PictureCoord(int p, int r, int offset)
{
    return Saturate(static_cast<long long>(p) * 100 / r - offset);
}

int DraggedOffset(int offset, int press, int release, int r)
{
    return Saturate(offset + (static_cast<long long>(release) - press) * 100 / r);
}

int ZoomedOffset(int offset, int p, int oldRatio, int newRatio)
{
    const double shift = p * 100.0 / newRatio - p * 100.0 / oldRatio;
    return Saturate(offset + static_cast<long long>(std::trunc(shift)));
}

int WheelNotches(int* pending, int angleDelta)
{
    constexpr int kNotch = 120;
    // A sum that would leave int cannot come from a real wheel; start afresh.
    const long long sum = static_cast<long long>(*pending) + angleDelta;
    if (sum > INT_MAX || sum < INT_MIN) {
        *pending = 0;
        return 0;
    }
    const int notches = static_cast<int>(sum / kNotch);
    *pending = static_cast<int>(sum - static_cast<long long>(notches) * kNotch);
    return notches;
}

int ScrollLength(int viewport, bool fine)
{
    if (fine) return 1;
    return viewport / 10 > 1 ? viewport / 10 : 1;
}
