/*
 * Turns zoom steps, screen sizes and pointer movements into whole numbers for the view. Ratios are
 * percentages and offsets count picture pixels, so a control length is multiplied by 100 and
 * divided by the ratio, which must not be zero. NextRatio and PreviousRatio walk the grid laid
 * down by Calc_StepRatio, and FitRatio climbs it. Both layout functions work from the limits that
 * ScaledLimits produces. Nothing is remembered between calls; the wheel's remainder lives with the
 * caller.
 */
#include "ViewMath.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "State.h"

// The upward tests use < and the downward ones <=, so a step down undoes the step up even where
// the step size changes: 200 goes up by 20 to 220, 220 goes down by 20 to 200, and 200 goes down
// by 10 to 190.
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

SizeLimits ScaledLimits(double s)
{
    // Written this way so that NaN falls back to 1 as well as zero and negative scales.
    if (!(s > 0)) s = 1;
    const auto k = [s](int v) { return static_cast<int>(std::lround(v * s)); };
    // Filled by position: the order must follow the members of SizeLimits.
    return {k(WSUB), k(HSUB), k(WMIN), k(WADD), k(HADD), k(IMIN), k(WMAX), k(HMAX)};
}

Layout ResizeLayout(int srcW, int srcH, int r, Size2 screen, const SizeLimits& c)
{
    Layout l{};
    // 64-bit products: a large picture at 10000 % exceeds 32 bits.
    long long w = static_cast<long long>(srcW) * r / 100;
    long long h = static_cast<long long>(srcH) * r / 100;
    if (w >= screen.w - c.wsub) w = screen.w - c.wsub;
    if (h >= screen.h - c.hsub) h = screen.h - c.hsub;
    l.image = {static_cast<int>(w), static_cast<int>(h)};
    // A narrow image still gets a window of the minimum width.
    l.window.w = l.image.w <= c.wmin ? c.wmin : l.image.w + c.wadd;
    l.window.h = l.image.h + c.hadd;
    return l;
}

Layout ReleaseLayout(Size2 boxes, Size2 screen, const SizeLimits& c)
{
    Layout l{};
    l.image.w = boxes.w < c.imin ? c.imin : (boxes.w > c.wmax ? c.wmax : boxes.w);
    l.image.h = boxes.h < c.imin ? c.imin : (boxes.h > c.hmax ? c.hmax : boxes.h);
    // Only the window is held to the screen here; the image keeps its clamped size and may be
    // larger.
    if (l.image.w < screen.w - c.wsub)
        l.window.w = l.image.w <= c.wmin ? c.wmin : l.image.w + c.wadd;
    else
        l.window.w = screen.w - c.wsub + c.wadd;
    if (l.image.h < screen.h - c.hsub)
        l.window.h = l.image.h + c.hadd;
    else
        l.window.h = screen.h - c.hsub + c.hadd;
    return l;
}

int FitRatio(int srcW, int srcH, Size2 room)
{
    if (srcW <= 0 || srcH <= 0) return 100;
    // The same truncating product as in ResizeLayout, so both agree on what fits.
    const auto fits = [&](int r) {
        return static_cast<long long>(srcW) * r / 100 <= room.w && static_cast<long long>(srcH) * r / 100 <= room.h;
    };
    int r = 1;
    // Stops at the first step that does not fit, or at the top of the grid, where NextRatio
    // returns r itself. A 4000x3000 picture in 1000x800 stops at 20, since 30 % would be 1200
    // wide.
    for (int next = NextRatio(r); next != r && fits(next); next = NextRatio(r)) r = next;
    return r;
}

Size2 LargestViewport(Size2 screen, const SizeLimits& c) { return {screen.w - c.wsub, screen.h - c.hsub}; }

int WindowLogical(int device, double s) { return static_cast<int>(std::lround(device / s)); }

int ViewportLogical(int device, double s)
{
    // Within a millionth of a whole number counts as that number: 1.5 x 2/3.
    const double v = device / s;
    const double whole = std::round(v);
    // 301 device pixels at 1.5 are 200.67 and round up to 201, so the last pixel is still covered.
    return static_cast<int>(std::abs(v - whole) < 1e-6 ? whole : std::ceil(v));
}

int DeviceLength(int logical, double s) { return static_cast<int>(std::lround(logical * s)); }

Point2 KeepInside(Point2 at, Size2 outer, Rect2 area)
{
    // 64-bit sums: a far-off position plus a size must not wrap.
    const long long right = static_cast<long long>(area.x) + area.w;
    const long long bottom = static_cast<long long>(area.y) + area.h;
    Point2 p = at;
    // At x 900, a 300 wide window in an area from 0 to 1000 moves to 700; one wider than the area
    // starts at its left edge.
    if (static_cast<long long>(p.x) + outer.w > right) p.x = static_cast<int>(std::max<long long>(area.x, right - outer.w));
    if (static_cast<long long>(p.y) + outer.h > bottom) p.y = static_cast<int>(std::max<long long>(area.y, bottom - outer.h));
    return p;
}

Point2 CentredIn(Size2 outer, Rect2 area)
{
    // A window larger than the area sticks out on both sides: 1000 in 800 starts 100 before it.
    return {area.x + (area.w - outer.w) / 2, area.y + (area.h - outer.h) / 2};
}

namespace {
int Saturate(long long v) { return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v)); }
} // namespace

int PictureCoord(int p, int r, int offset)
{
    // Control pixel 50 at 200 % with offset -10 is picture pixel 25 + 10 = 35.
    return Saturate(static_cast<long long>(p) * 100 / r - offset);
}

int DraggedOffset(int offset, int press, int release, int r)
{
    return Saturate(offset + (static_cast<long long>(release) - press) * 100 / r);
}

int ZoomedOffset(int offset, int p, int oldRatio, int newRatio)
{
    // From 100 % to 200 % at p = 100 the shift is 50 - 100 = -50. With offset 0, picture pixel 100
    // was under the pointer, and 50 + 50 = 100 still is.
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
    // Division truncates toward zero, so the remainder keeps its sign: 150 gives one notch and
    // leaves 30, -150 gives -1 and leaves -30.
    const int notches = static_cast<int>(sum / kNotch);
    *pending = static_cast<int>(sum - static_cast<long long>(notches) * kNotch);
    return notches;
}

int ScrollLength(int viewport, bool fine)
{
    if (fine) return 1;
    return viewport / 10 > 1 ? viewport / 10 : 1;
}
