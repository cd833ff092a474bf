/*
 * Pins the colour conversion to exact byte values, rounding losses included. Each pixel of the
 * first test goes through Adjust, which runs AdjustBrightness in place on byte copies; the second
 * test calls RgbToYuv alone. A changed rounding or limit shows here as a difference of one level.
 */
#include <gtest/gtest.h>

#include "Color.h"

namespace {
struct Rgb { int r, g, b; };
Rgb Adjust(Rgb p, double coefY, double sigmaY)
{
    unsigned char r = p.r, g = p.g, b = p.b;
    AdjustBrightness(&r, &g, &b, coefY, sigmaY);
    return {r, g, b};
}
} // namespace

TEST(Color, RoundTripsAndShifts)
{
    struct Case { Rgb in; double coef, sigma; Rgb want; };
    // A coefficient of 1e-9 moves luma by only 5e-8, so those rows show the loss of the conversion
    // itself. For {200, 120, 40} luma is 135: with -3.0 * 60 = -180 it stops at 0 instead of -45,
    // and the remaining chroma still gives red 64.
    const Case cases[] = {
        // Greys and mild colours survive the round trip.
        {{128, 128, 128}, 1e-9, 50, {128, 128, 128}},
        {{200, 200, 200}, 1e-9, 50, {200, 200, 200}},
        {{0, 0, 0}, 1e-9, 50, {0, 0, 0}},
        {{255, 255, 255}, 1e-9, 50, {255, 255, 255}},
        {{10, 20, 30}, 1e-9, 50, {10, 20, 30}},
        {{250, 100, 50}, 1e-9, 50, {250, 100, 50}},
        // Saturated primaries do not.
        {{255, 0, 0}, 1e-9, 50, {254, 0, 0}},
        {{0, 255, 0}, 1e-9, 50, {0, 255, 1}},
        {{0, 0, 255}, 1e-9, 50, {0, 0, 254}},
        // The shift is in units of the luma deviation.
        {{100, 100, 100}, 0.1, 50, {105, 105, 105}},
        {{100, 100, 100}, -0.1, 50, {95, 95, 95}},
        {{100, 100, 100}, 1.0, 40, {140, 140, 140}},
        {{200, 120, 40}, -3.0, 60, {64, 0, 0}},
        {{200, 120, 40}, 3.0, 60, {255, 241, 159}},
        {{100, 100, 100}, 2.0, 0, {100, 100, 100}}, // no deviation, no shift
    };
    for (const Case& c : cases) {
        const Rgb got = Adjust(c.in, c.coef, c.sigma);
        EXPECT_EQ(got.r, c.want.r) << c.in.r << "," << c.in.g << "," << c.in.b << " coef " << c.coef;
        EXPECT_EQ(got.g, c.want.g) << c.in.r << "," << c.in.g << "," << c.in.b << " coef " << c.coef;
        EXPECT_EQ(got.b, c.want.b) << c.in.r << "," << c.in.g << "," << c.in.b << " coef " << c.coef;
    }
}

TEST(Color, YuvOfAColourAndTheLimitOfV)
{
    unsigned char y, u, v;
    RgbToYuv(200, 120, 40, &y, &u, &v);
    EXPECT_EQ(y, 135);
    EXPECT_EQ(u, 74);
    EXPECT_EQ(v, 174);
    RgbToYuv(255, 0, 0, &y, &u, &v);
    EXPECT_EQ(v, 255); // 256.0 before the limit
}
