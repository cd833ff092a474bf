/*
 * Drives the display path with small synthetic pictures and checks the image, labels and
 * statistics that come out. The fixture tests set the view size on the sink and the ratio,
 * offsets, coefficients and methods in shared state, and only then call ImgDisp, whose result they
 * read back from the sink. The later tests go round that state: they call the label formatters
 * directly, or pass a ViewSettings to the renderers and compare whole bitmaps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "Render.h"
#include "TestSink.h"

using Display_ = DisplayFixture;

namespace {
bool IsGrey(const unsigned char* p) { return p[0] == 128 && p[1] == 128 && p[2] == 128; }
} // namespace

TEST_F(Display_, SmallPictureAtTopLeftOnGrey)
{
    Fill(FreshPicture(), 4, 3, 10, 200, 90);
    sink.w = 8;
    sink.h = 6;
    // Edge, smoothing and zoom are all set to leave pixels alone; an averaging filter would mix
    // grey into the picture's outer pixels and break the exact values.
    CoefE = 0;
    SmoothMethod = "平均化フィルタなし";
    ZoomMethod = "最近傍補間(1x1)";
    ImgDisp();
    ASSERT_EQ(sink.image.Width(), 8);
    ASSERT_EQ(sink.image.Height(), 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            // Bytes lie in the order blue, green, red, so p[2] is the 10 that Fill takes first.
            const unsigned char* p = Px(sink.image, x, y);
            if (x < 4 && y < 3) {
                EXPECT_EQ(p[2], 10);
                EXPECT_EQ(p[1], 200);
                EXPECT_EQ(p[0], 90);
            } else {
                EXPECT_TRUE(IsGrey(p)) << x << "," << y;
            }
        }
}

TEST_F(Display_, OffsetsAndRatiosMapColumns)
{
    Bitmap24& picture = FreshPicture();
    Fill(picture, 40, 2, 0, 0, 0);
    // Red encodes the column as 5 * j, at most 195, so a sampled value names its source column.
    for (int j = 0; j < 40; ++j) picture.ScanLine(0)[3 * j + 2] = static_cast<unsigned char>(j * 5);
    CoefE = 0;
    SmoothMethod = "平均化フィルタなし";
    ZoomMethod = "最近傍補間(1x1)";
    sink.w = 30;
    sink.h = 1;
    struct Case { int ratio, dx, firstPicture, col, want; };
    // dX counts source pixels, not display pixels: at 200 percent column 21 samples 21 / 2 - 10 =
    // 0.5, and the picture starts at column 20.
    const Case cases[] = {
        {100, 10, 10, 10, 0},  // display column 10 shows source column 0
        {200, 10, 20, 21, 0},  // 0.5 truncates to column 0
        {50, 0, 0, 1, 10},     // display column 1 samples source column 2
    };
    for (const Case& c : cases) {
        ratio = c.ratio;
        dX = c.dx;
        ImgDisp();
        for (int x = 0; x < c.firstPicture; ++x) EXPECT_TRUE(IsGrey(Px(sink.image, x, 0))) << c.ratio << " col " << x;
        EXPECT_EQ(Px(sink.image, c.col, 0)[2], c.want) << c.ratio;
    }
}

TEST_F(Display_, BorderWithTheBackgroundIsPulledTowardGrey)
{
    Fill(FreshPicture(), 6, 6, 0, 0, 0);
    dX = 2;
    dY = 2;
    sink.w = 10;
    sink.h = 10;
    CoefE = 0;
    // SmoothMethod is not switched off here, since the averaging is what carries grey inwards.
    // With 3x3 binomial weights the outer column adds 1/16 + 1/8 + 1/16 = 1/4.
    ZoomMethod = "最近傍補間(1x1)";
    ImgDisp();
    // A straight border takes a quarter from the grey outside: 128 / 4 = 32.
    EXPECT_EQ(Px(sink.image, 2, 4)[0], 32);
    EXPECT_EQ(Px(sink.image, 4, 2)[0], 32);
    EXPECT_EQ(Px(sink.image, 4, 4)[0], 0);
    // The mixing goes one way: column 1 touches the picture but stays plain grey.
    EXPECT_TRUE(IsGrey(Px(sink.image, 1, 4)));
    // At the control's own edge the clamped neighbours are picture pixels.
    dX = dY = 0;
    ImgDisp();
    EXPECT_EQ(Px(sink.image, 0, 0)[0], 0);
}

TEST_F(Display_, EdgeZeroCopiesAndBrightnessZeroIsUntouched)
{
    Fill(FreshPicture(), 5, 5, 255, 0, 0);
    sink.w = sink.h = 5;
    SmoothMethod = "平均化フィルタなし";
    ZoomMethod = "最近傍補間(1x1)";
    CoefE = 0;
    CoefY = 0;
    SigmaY = 40;
    ImgDisp();
    EXPECT_EQ(Px(sink.image, 2, 2)[2], 255);
    // The shift of 2.8e-17 * 40 is far too small to see, yet the pixel changes: the conversion is
    // skipped for 0, but not for a coefficient whose label merely rounds to 0.0.
    CoefY = 2.8e-17; // runs the round trip: pure red comes back as 254
    ImgDisp();
    EXPECT_EQ(Px(sink.image, 2, 2)[2], 254);
    EXPECT_EQ(sink.yc, " 0.0");
}

TEST_F(Display_, EmptyPictureAndEmptyView)
{
    sink.w = 7;
    sink.h = 3;
    CoefE = 0;
    ImgDisp();
    ASSERT_EQ(sink.image.Width(), 7);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_TRUE(IsGrey(Px(sink.image, x, y)));
    EXPECT_EQ(sink.ec, " 0");
    // rfind with position 0 tests the prefix only, because the seconds vary from run to run.
    EXPECT_EQ(sink.time.rfind("Time: 00:00:", 0), 0u);

    Fill(FreshPicture(), 5, 5, 1, 2, 3);
    sink.w = 0;
    sink.h = 4;
    // Reset so that the count below covers this one call: an empty view must still deliver an
    // image.
    sink.images = 0;
    ImgDisp();
    EXPECT_EQ(sink.images, 1);
    EXPECT_TRUE(sink.image.Empty());
}

TEST_F(Display_, Statistics)
{
    // The luma sum is 12,000,000 * 255 = 3.06e9, more than a signed 32-bit integer holds.
    Fill(FreshPicture(), 4000, 3000, 255, 255, 255);
    CalcAve();
    EXPECT_EQ(AveY, 255.0);
    EXPECT_EQ(SigmaY, 0.0);

    Bitmap24& two = FreshPicture();
    Fill(two, 2, 1, 0, 0, 0);
    // Lumas 0 and 100 both lie 50 from the mean, so a deviation of 50 means dividing by the pixel
    // count; dividing by one less would give about 70.7.
    two.ScanLine(0)[3] = two.ScanLine(0)[4] = two.ScanLine(0)[5] = 100;
    CalcAve();
    EXPECT_EQ(AveY, 50.0);
    EXPECT_EQ(SigmaY, 50.0);

    // No picture: no division by zero into NaN.
    SetPicture(Bitmap24());
    CalcAve();
    EXPECT_EQ(AveY, 0.0);
    EXPECT_EQ(SigmaY, 0.0);

    CoefY = 2;
    InitAve();
    EXPECT_EQ(CoefY, 0.0);
    EXPECT_EQ(CoefE, 1.0);
}

TEST(Labels, CoefficientAndTimeTexts)
{
    struct Y { double v; const char* want; };
    // Residues of floating-point steps must not reach the label: -2.78e-17 reads 0.0 without a
    // minus sign.
    for (const Y& c : {Y{0.0, " 0.0"}, Y{1.5, " 1.5"}, Y{-0.3, " -0.3"}, Y{0.1 * 3 - 0.1 * 3 + 2.8e-17, " 0.0"},
                       Y{-2.7755575615628914e-17, " 0.0"}, Y{2.9000000000000012, " 2.9"}, Y{-3.0, " -3.0"}})
        EXPECT_EQ(FormatCoefY(c.v), c.want) << c.v;
    EXPECT_EQ(FormatCoefE(1), " 1");
    EXPECT_EQ(FormatCoefE(20), " 20");
    EXPECT_EQ(FormatCoefE(-3), " -3");

    struct T { long long ticks; const char* want; };
    // There are 10,000,000 ticks to the second, hence seven decimals, which are dropped when zero.
    // Days appear only when there are some: 86400 + 3661 seconds is 1.01:01:01.
    for (const T& c : {T{312345, "Time: 00:00:00.0312345"}, T{20000000, "Time: 00:00:02"},
                       T{15000000, "Time: 00:00:01.5000000"}, T{0, "Time: 00:00:00"},
                       T{(86400LL + 3661) * 10000000 + 1, "Time: 1.01:01:01.0000001"}})
        EXPECT_EQ(FormatElapsed(c.ticks), c.want);
}

// The rows RowsForView names are all a view reads: with every row below them
// changed, the view stays byte for byte; where the lowest taps weigh more
// than a rounding residue, changing the last of them changes the view.
TEST(RowsForView, TheViewReadsNoRowBelow)
{
    struct Case {
        int srcW, srcH, W, H, ratio, dY;
        const char* zoom;
        const char* smooth;
        bool tight; // the last row named has a weight that shows
    };
    const Case cases[] = {
        {90, 120, 70, 50, 100, 0, DefaultZoomMethod, DefaultSmoothMethod, false}, // the open: 52 rows
        {90, 120, 70, 50, 150, 0, DefaultZoomMethod, DefaultSmoothMethod, true},
        {90, 120, 70, 50, 150, -7, "スプライン補間(6x6)", "ガウシアンフィルタ(5x5)", true},
        {90, 120, 70, 50, 150, 9, "最近傍補間(1x1)", "移動平均フィルタ(5x5)", true},
        {90, 120, 70, 40, 50, 0, DefaultZoomMethod, DefaultSmoothMethod, false},
        {90, 30, 70, 50, 100, 0, DefaultZoomMethod, DefaultSmoothMethod, false},   // all rows, and grey below
        {90, 120, 70, 50, 100, 200, DefaultZoomMethod, DefaultSmoothMethod, false}, // no row at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ratio << "% dY " << c.dY << " " << c.zoom);
        ViewSettings s;
        s.ratio = c.ratio;
        s.dY = c.dY;
        s.ZoomMethod = c.zoom;
        s.SmoothMethod = c.smooth;
        Bitmap24 picture(c.srcW, c.srcH);
        // The fixed seed makes a failure repeatable; the top byte is used because the low bits of
        // such a generator repeat quickly.
        std::uint32_t seed = 7;
        for (std::size_t i = 0; i < picture.ByteSize(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            picture.Bits()[i] = static_cast<unsigned char>(seed >> 24);
        }
        const int rows = RowsForView(c.srcH, c.H, s);
        if (c.ratio == 100 && c.dY == 0) {
            EXPECT_EQ(rows, std::min(c.srcH, c.H + 2));
        }
        Bitmap24 whole, part;
        RenderView(picture, c.W, c.H, s, whole);
        Bitmap24 other = picture;
        // XOR with a nonzero mask changes every byte it touches. If rows equals srcH nothing is
        // changed, and if it is 0 the whole picture is.
        for (int y = rows; y < c.srcH; ++y)
            for (int x = 0; x < 3 * c.srcW; ++x) other.ScanLine(y)[x] ^= 0xa5;
        RenderView(other, c.W, c.H, s, part);
        EXPECT_TRUE(part == whole) << rows << " rows";
        if (c.tight) {
            ASSERT_GT(rows, 0);
            // Row rows - 1 was still intact, so a difference now comes from it alone. This proves
            // the count is not merely large enough but exact.
            for (int x = 0; x < 3 * c.srcW; ++x) other.ScanLine(rows - 1)[x] ^= 0xa5;
            RenderView(other, c.W, c.H, s, part);
            EXPECT_FALSE(part == whole) << rows << " rows";
        }
    }
}

// Renderers of their own work side by side and give the shared one's bytes.
TEST(Renderer, SideBySide)
{
    Bitmap24 picture(300, 200);
    for (std::size_t i = 0; i < picture.ByteSize(); ++i) picture.Bits()[i] = static_cast<unsigned char>(i * 7 % 251);
    ViewSettings s;
    s.ratio = 170;
    s.dX = -3;
    s.CoefE = 2;
    Bitmap24 shared;
    RenderView(picture, 500, 300, s, shared);
    Renderer a, b;
    Bitmap24 va, vb;
    // The threads share only the picture and settings, which they read; each has its own Renderer
    // and output bitmap.
    std::thread other([&] {
        for (int k = 0; k < 3; ++k) a.Render(picture, 500, 300, s, va);
    });
    for (int k = 0; k < 3; ++k) b.Render(picture, 500, 300, s, vb);
    // va may be read only after the join, and destroying a thread that is still joinable would end
    // the program.
    other.join();
    EXPECT_TRUE(va == shared);
    EXPECT_TRUE(vb == shared);
}
