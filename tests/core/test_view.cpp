#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "State.h"
#include "ViewMath.h"
#include "WheelAnchor.h"

TEST(ZoomSteps, WalkTheGrid)
{
    std::vector<int> up{100};
    while (NextRatio(up.back()) != up.back()) up.push_back(NextRatio(up.back()));
    EXPECT_EQ(up.size(), 71u); // 70 steps
    EXPECT_EQ(up.back(), 10000);
    std::vector<int> down{100};
    while (PreviousRatio(down.back()) != down.back()) down.push_back(PreviousRatio(down.back()));
    EXPECT_EQ(down.size(), 19u); // 18 steps
    EXPECT_EQ(down.back(), 1);
    EXPECT_EQ(up.size() + down.size() - 1, 89u);
    for (int r : up) {
        if (r != 10000) { EXPECT_EQ(PreviousRatio(NextRatio(r)), r) << r; }
    }
    for (int r : down) {
        if (r != 1) { EXPECT_EQ(NextRatio(PreviousRatio(r)), r) << r; }
    }

    struct Case { int dir, r, step; };
    for (const Case& c : {Case{0, 200, 20}, Case{1, 200, 10}, Case{0, 10, 10}, Case{1, 10, 1}, Case{1, 1, 0},
                          Case{0, 10000, 0}, Case{1, 10000, 500}, Case{0, 9, 1}})
        EXPECT_EQ(Calc_StepRatio(c.dir, c.r), c.step) << c.dir << " " << c.r;
}

TEST(Sizing, ViewportAndWindowOnAFullHdScreen)
{
    const Size2 screen{1920, 1080};
    struct Case { int w, h, ratio; Layout want; };
    const Case cases[] = {
        {1000, 800, 100, {{1000, 800}, {1030, 920}}},
        {400, 300, 100, {{400, 300}, {560, 420}}},
        {3000, 2000, 100, {{1720, 880}, {1750, 1000}}},
        {1000, 800, 5, {{50, 40}, {560, 160}}},
        {560, 10, 100, {{560, 10}, {560, 130}}},
        {561, 10, 100, {{561, 10}, {591, 130}}},
        {333, 10, 110, {{366, 11}, {560, 131}}},
        {0, 0, 100, {{0, 0}, {560, 120}}},
        {60000, 60000, 10000, {{1720, 880}, {1750, 1000}}},
    };
    for (const Case& c : cases) EXPECT_EQ(ResizeLayout(c.w, c.h, c.ratio, screen), c.want) << c.w << "x" << c.h;
}

TEST(Drag, OffsetsAndReadOut)
{
    struct Case { int ratio, press, release, moved; };
    for (const Case& c : {Case{100, 10, 60, 50}, Case{100, 50, 30, -20}, Case{1000, 0, 9, 0}, Case{1000, 0, 15, 1},
                          Case{1000, 15, 0, -1}, Case{50, 0, 7, 14}})
        EXPECT_EQ(DraggedOffset(0, c.press, c.release, c.ratio), c.moved) << c.ratio << " " << c.release;
    EXPECT_EQ(PictureCoord(101, 200, 30), 20);
    EXPECT_EQ(PictureCoord(0, 100, 5), -5);
    // Dragged again and again: saturates instead of overflowing.
    int off = 0;
    for (int k = 0; k < 100; ++k) off = DraggedOffset(off, 0, 2000000000, 1);
    EXPECT_EQ(off, 2147483647);

    const Size2 screen{1920, 1080};
    EXPECT_EQ(ReleaseLayout({5, 4}, screen), (Layout{{10, 10}, {560, 130}}));
    EXPECT_EQ(ReleaseLayout({179, 148}, screen), (Layout{{179, 148}, {560, 268}}));
    EXPECT_EQ(ReleaseLayout({1720, 880}, screen), (Layout{{1720, 880}, {1750, 1000}}));
    EXPECT_EQ(ReleaseLayout({5000, 5000}, screen), (Layout{{3000, 3000}, {1750, 1000}}));
}

// At a desktop scale every limit is in device pixels: the same picture gets
// the same device viewport wherever the screen allows it.
TEST(Sizing, DeviceRulesAtADesktopScale)
{
    EXPECT_EQ(ScaledLimits(1), (SizeLimits{WSUB, HSUB, WMIN, WADD, HADD, IMIN, WMAX, HMAX}));
    EXPECT_EQ(ScaledLimits(1.5), (SizeLimits{300, 300, 840, 45, 180, 15, 4500, 4500}));
    EXPECT_EQ(ScaledLimits(2), (SizeLimits{400, 400, 1120, 60, 240, 20, 6000, 6000}));

    struct Case { double s; Size2 screen; int w, h; Layout want; };
    const Case cases[] = {
        // A 4K screen at 2: 1000x800 stays 1000x800 device pixels.
        {2, {3840, 2160}, 1000, 800, {{1000, 800}, {1120, 1040}}},
        {2, {3840, 2160}, 4000, 3000, {{3440, 1760}, {3500, 2000}}},
        {1.5, {2880, 1620}, 4000, 3000, {{2580, 1320}, {2625, 1500}}},
        {1.5, {2880, 1620}, 900, 600, {{900, 600}, {945, 780}}},
        // The plain rules on a small screen.
        {1, {1366, 768}, 4000, 3000, {{1166, 568}, {1196, 688}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResizeLayout(c.w, c.h, 100, c.screen, ScaledLimits(c.s)), c.want) << c.s << " " << c.w;
    EXPECT_EQ(ReleaseLayout({5, 4}, {2880, 1620}, ScaledLimits(1.5)), (Layout{{15, 15}, {840, 195}}));
    EXPECT_EQ(ReleaseLayout({9000, 9000}, {3840, 2160}, ScaledLimits(2)), (Layout{{6000, 6000}, {3500, 2000}}));

    // Logical sizes: the window rounds, the viewport covers every device pixel.
    EXPECT_EQ(WindowLogical(1196, 1), 1196);
    EXPECT_EQ(WindowLogical(945, 1.5), 630);
    EXPECT_EQ(WindowLogical(1001, 2), 501);
    EXPECT_EQ(ViewportLogical(900, 1.5), 600);
    EXPECT_EQ(ViewportLogical(901, 1.5), 601);
    EXPECT_EQ(ViewportLogical(1001, 2), 501);
    EXPECT_EQ(ViewportLogical(0, 2), 0);
    EXPECT_EQ(DeviceLength(179, 1.5), 269);
    EXPECT_EQ(DeviceLength(1280, 1.5), 1920);
}

TEST(Placement, KeptInsideTheScreenAndCentred)
{
    const Rect2 full{0, 0, 1366, 768};
    // The 4000x3000 picture's window on 1366x768 ends at 1393, 799: moved back.
    EXPECT_EQ(KeepInside({197, 111}, {1196, 688}, full), (Point2{170, 80}));
    // A window that fits keeps its place; one larger than the area stops at its top-left.
    EXPECT_EQ(KeepInside({197, 111}, {1030, 920}, {0, 0, 1920, 1080}), (Point2{197, 111}));
    EXPECT_EQ(KeepInside({197, 111}, {1750, 1000}, {0, 0, 1920, 1080}), (Point2{170, 80}));
    EXPECT_EQ(KeepInside({197, 111}, {2000, 1200}, {0, 0, 1920, 1040}), (Point2{0, 0}));
    // Only left and up, only as far as needed; a second screen keeps its origin.
    EXPECT_EQ(KeepInside({2100, 111}, {1196, 688}, {1920, 0, 1366, 768}), (Point2{2090, 80}));
    EXPECT_EQ(KeepInside({1900, 111}, {300, 200}, {1920, 0, 1366, 768}), (Point2{1900, 111}));
    EXPECT_EQ(KeepInside({2147483000, 2147483000}, {1000, 1000}, full), (Point2{366, 0}));

    EXPECT_EQ(CentredIn({367, 268}, {0, 0, 1920, 1080}), (Point2{776, 406}));
    EXPECT_EQ(CentredIn({367, 268}, {1920, 0, 1366, 768}), (Point2{2419, 250}));
}

TEST(Wheel, KeepsThePointUnderThePointer)
{
    struct Case { int offset, p, from, to, want; };
    const Case cases[] = {
        {0, 50, 100, 110, -4},      // 45.45 - 50
        {0, 50, 100, 90, 5},        // 55.56 - 50
        {0, 40, 100, 110, -3},
        {0, 3, 1, 2, -150},         // bottom of the grid: large picture steps
        {-3, 1000, 9500, 10000, -3}, // top of the grid: -0.53 truncates to 0
        {7, 0, 200, 220, 7},        // at the corner: like ＋
        {0, -6, 100, 110, 0},       // left of the control: 0.55 truncates to 0
        {0, 50, 100, 120, -8},      // two notches at once: one truncation
        {5, 80, 110, 110, 5},       // an end of the grid: nothing moves
        {2147483640, 1000, 10, 1, 2147483647}, // saturates
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZoomedOffset(c.offset, c.p, c.from, c.to), c.want) << c.p << " " << c.from << "->" << c.to;
        // The picture point under p moves by less than one picture pixel.
        if (c.want != 2147483647) {
            const double before = c.p * 100.0 / c.from - c.offset, after = c.p * 100.0 / c.to - c.want;
            EXPECT_LT(std::abs(after - before), 1.0) << c.p;
        }
    }
}

TEST(Wheel, AnchorHeldThroughARun)
{
    // 31 notches take 100 % to 800 %, 31 more bring it back. The exact point
    // under the pointer at the start stays less than one picture pixel away
    // at every notch (one device pixel at 100 % and below), and the run ends
    // where it began.
    struct Case { Point2 p, offset; };
    const Case cases[] = {{{500, 500}, {0, 0}}, {{1, 1}, {0, 0}}, {{1719, 3}, {-250, 40}},
                          {{333, 877}, {17, -9}}, {{-20, 900}, {5, 5}}};
    for (const Case& c : cases) {
        WheelAnchor anchor;
        int r = 100;
        Point2 off = c.offset, naive = c.offset;
        const double ax = c.p.x - c.offset.x, ay = c.p.y - c.offset.y; // at 100 %
        std::int64_t t = 1000;
        for (int k = 0; k < 62; ++k, t += 15) {
            const int next = k < 31 ? NextRatio(r) : PreviousRatio(r);
            off = anchor.Zoom(c.p, t, r, off, next);
            naive = {ZoomedOffset(naive.x, c.p.x, r, next), ZoomedOffset(naive.y, c.p.y, r, next)};
            r = next;
            // Device pixels between the pointer and where the point is drawn.
            const double ex = (ax + off.x) * r / 100.0 - c.p.x, ey = (ay + off.y) * r / 100.0 - c.p.y;
            EXPECT_LT(std::abs(ex), std::max(1.0, r / 100.0)) << c.p.x << " at " << r;
            EXPECT_LT(std::abs(ey), std::max(1.0, r / 100.0)) << c.p.y << " at " << r;
            if (k == 30) {
                EXPECT_EQ(r, 800);
                // Truncating notch by notch drifts much further (the fault this mends).
                if (c.p.x == 500) {
                    EXPECT_GT((ax + naive.x) * 8.0 - c.p.x, 60.0);
                }
            }
        }
        EXPECT_EQ(r, 100);
        EXPECT_EQ(off, c.offset);
    }
}

TEST(Wheel, RunStartsAfresh)
{
    // The first notch of a run is the single-notch formula; a moved pointer,
    // a pause or another change of the view starts a new run from the view
    // as it is then.
    const Point2 p{50, 70};
    struct Case { const char* what; Point2 p2; std::int64_t t2; Point2 offset2; int ratio2; };
    const Case cases[] = {
        {"pointer moved", {51, 70}, 1015, {-4, -6}, 110},
        {"pause", {50, 70}, 1000 + WheelAnchor::kPauseMs + 1, {-4, -6}, 110},
        {"clock went back", {50, 70}, 999, {-4, -6}, 110},
        {"dragged meanwhile", {50, 70}, 1015, {-3, -6}, 110},
        {"key zoom meanwhile", {50, 70}, 1015, {-4, -6}, 120},
    };
    for (const Case& c : cases) {
        WheelAnchor anchor;
        EXPECT_EQ(anchor.Zoom(p, 1000, 100, {0, 0}, 110), (Point2{ZoomedOffset(0, 50, 100, 110), ZoomedOffset(0, 70, 100, 110)}));
        const int next = NextRatio(c.ratio2);
        EXPECT_EQ(anchor.Zoom(c.p2, c.t2, c.ratio2, c.offset2, next),
                  (Point2{ZoomedOffset(c.offset2.x, c.p2.x, c.ratio2, next),
                          ZoomedOffset(c.offset2.y, c.p2.y, c.ratio2, next)}))
            << c.what;
    }
    // A run that goes on does not truncate again: 100 -> 110 -> 120 from the start.
    WheelAnchor anchor;
    const Point2 a = anchor.Zoom({55, 55}, 0, 100, {0, 0}, 110);
    EXPECT_EQ(anchor.Zoom({55, 55}, 10, 110, a, 120), (Point2{ZoomedOffset(0, 55, 100, 120), ZoomedOffset(0, 55, 100, 120)}));
}

TEST(Fit, LargestGridStepThatShowsThePicture)
{
    const Size2 fullHd = LargestViewport({1920, 1080});
    EXPECT_EQ(fullHd, (Size2{1720, 880}));
    struct Case { int w, h; Size2 room; int want; };
    const Case cases[] = {
        {400, 300, fullHd, 280},      // smaller: enlarged, 300 % would be 900 high
        {4000, 3000, fullHd, 20},     // larger: 30 % would be 900 high
        {8000, 500, fullHd, 20},      // wide: 30 % would be 2400 wide
        {500, 8000, fullHd, 10},      // tall: 20 % would be 1600 high
        {1720, 880, fullHd, 100},     // exactly the viewport
        {1564, 10, fullHd, 110},      // 1720.4 is sized as 1720
        {1, 1, fullHd, 10000},        // the top of the grid
        {65535, 65535, {100, 100}, 1}, // nothing fits: the bottom of the grid
        {0, 0, fullHd, 100},          // no picture
        {4000, 3000, LargestViewport({3840, 2160}, ScaledLimits(2)), 50}, // 1760 high at 50 %
    };
    for (const Case& c : cases) {
        const int r = FitRatio(c.w, c.h, c.room);
        EXPECT_EQ(r, c.want) << c.w << "x" << c.h;
        // What the sizing rule then makes of it shows the whole picture.
        if (c.w > 0 && r > 1) {
            const Layout l = ResizeLayout(c.w, c.h, r, {c.room.w + 200, c.room.h + 200});
            EXPECT_EQ(l.image.w, static_cast<long long>(c.w) * r / 100);
            EXPECT_EQ(l.image.h, static_cast<long long>(c.h) * r / 100);
        }
    }
}

TEST(Wheel, NotchesFromFractions)
{
    struct Case { std::vector<int> deltas; std::vector<int> notches; int left; };
    const Case cases[] = {
        {{120}, {1}, 0},
        {{-120}, {-1}, 0},
        {{360}, {3}, 0},
        {{40, 40, 40}, {0, 0, 1}, 0},    // a high-resolution wheel
        {{100, 100, -250}, {0, 1, -1}, -50},
        {{60, -60}, {0, 0}, 0},          // a turn back cancels
        {{2147483647, 120}, {17895697, 1}, 7},
        {{100, 2147483600}, {0, 0}, 0}, // past int, cannot come from a wheel: dropped
    };
    for (const Case& c : cases) {
        int pending = 0;
        std::vector<int> got;
        for (int d : c.deltas) got.push_back(WheelNotches(&pending, d));
        EXPECT_EQ(got, c.notches) << c.deltas.size();
        EXPECT_EQ(pending, c.left);
    }
}

TEST(Keys, ScrollLengths)
{
    EXPECT_EQ(ScrollLength(1720, false), 172);
    EXPECT_EQ(ScrollLength(179, false), 17);
    EXPECT_EQ(ScrollLength(5, false), 1); // at least a pixel
    EXPECT_EQ(ScrollLength(1720, true), 1);
    // Through the drag's arithmetic: at 1000 % one pixel moves nothing.
    EXPECT_EQ(DraggedOffset(0, 0, -ScrollLength(1720, false), 1000), -17);
    EXPECT_EQ(DraggedOffset(0, 0, -ScrollLength(1720, true), 1000), 0);
    EXPECT_EQ(DraggedOffset(0, 0, ScrollLength(400, false), 50), 80);
}
