// The display passes at every ratio with offsets at and near the ends of int:
// no overflow (the sanitizer build shows any), background exactly where the
// view mapping puts no picture, picture where it does.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "Render.h"
#include "ViewMath.h"

// Renders one flat-coloured picture through the view for each ratio and offset pair, then works
// out in floating point which source point each view pixel shows. Pixels outside the picture must
// be exact 128 grey, while those inside need only give one other colour per view.
TEST(HostileView, EveryRatioAtTheEndsOfInt)
{
    constexpr int PW = 23, PH = 17, W = 40, H = 30;
    Bitmap24 picture(PW, PH);
    for (std::size_t i = 0; i < picture.ByteSize(); i += 3) {
        picture.Bits()[i] = 10;
        picture.Bits()[i + 1] = 30;
        picture.Bits()[i + 2] = 200;
    }
    // With -PW, x starts at 23, one past the last column, so the whole view is background.
    const int offsets[] = {INT_MIN, INT_MIN + 1, -1000000000, -PW, -1, 0, 1, PW - 1, 1000000000, INT_MAX - 1, INT_MAX};
    ViewSettings s;
    s.CoefY = 0.3;
    s.SigmaY = 20;
    s.CoefE = 2;
    int ratios = 0;
    // The only way out is the break after 10000 is tested, so the steps must land on it exactly.
    for (int r = 1;; r = NextRatio(r)) {
        ++ratios;
        s.ratio = r;
        for (int ox : offsets)
            for (int oy : {INT_MIN, -3, 0, INT_MAX}) {
                s.dX = ox;
                s.dY = oy;
                Bitmap24 view;
                RenderView(picture, W, H, s, view);
                ASSERT_EQ(view.Width(), W);
                ASSERT_EQ(view.Height(), H);
                int inside = 0, coloured = 0;
                for (int i = 0; i < H; ++i)
                    for (int j = 0; j < W; ++j) {
                        // In double, 0 - INT_MIN gives 2147483648, which int cannot hold.
                        const double x = j * 100.0 / r - ox;
                        const double y = i * 100.0 / r - oy;
                        const unsigned char* p = view.ScanLine(i) + 3 * j;
                        const bool grey = p[0] == 128 && p[1] == 128 && p[2] == 128;
                        if (0 <= x && x < PW && 0 <= y && y < PH) {
                            ++inside;
                            coloured += !grey;
                        } else {
                            ASSERT_TRUE(grey) << "ratio " << r << ", offset " << ox << "," << oy << ", pixel " << j << "," << i;
                        }
                    }
                // The picture can fall between samples: at ratio 1, offset 1 gives x = -1, 99,
                // 199.
                if (inside > 0) {
                    EXPECT_GT(coloured, 0) << "ratio " << r << ", offset " << ox << "," << oy;
                }
            }
        if (r == 10000) break;
    }
    EXPECT_EQ(ratios, 89);
}
