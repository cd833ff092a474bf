// Whole views written by the renderer, byte for byte against the per-pixel
// reference passes on the same decoded picture and settings.
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>

#include "Formats.h"
#include "ImgDisp.h"
#include "Methods.h"
#include "PictureIO.h"
#include "RenderReference.h"
#include "State.h"
#include "TestSupport.h"
#include "UserCoefFile.h"
#include "ViewMath.h"

namespace {

// The defaults leave a view plain, so a test sets only the fields it varies; h counts only when w
// is not negative.
struct Settings {
    int ratio = 100;
    int dx = 0, dy = 0;
    int w = -1, h = -1;             // -1: the renderer's default viewport
    std::string brightness = "0";   // passed as text, parsed by both sides with strtod
    std::string edge = "1";
    const char* zoom = "spline16";
    const char* smooth = "gauss3";
    const char* edgeFilter = "all3";
};

// Returns a reference into the table, which callers use up within the same expression; an unknown
// alias throws, so a misspelt one cannot pass unnoticed.
const MethodEntry& ByAlias(const std::vector<MethodEntry>& t, const char* alias)
{
    for (const auto& m : t)
        if (std::string(alias) == m.alias) return m;
    throw std::runtime_error(alias);
}

class RenderExact : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Speckles invert one channel of every fifth pixel on every third row: row 3 starts at x = 21
    // % 5 = 1 and flips channel (1 + 3) % 3 = 1, byte 4.
    Bitmap24 Picture(int w, int h) const
    {
        Bitmap24 bm = Gradient(w, h);
        // Some hard speckles so every kernel has edges to work on.
        for (int y = 0; y < h; y += 3)
            for (int x = (y * 7) % 5; x < w; x += 5) bm.ScanLine(y)[3 * x + (x + y) % 3] ^= 0xff;
        return bm;
    }

    // Renders pic twice, in a child process and in this one, and compares the results. A failed
    // ASSERT leaves only this function, so the caller's loop goes on to its next case.
    void Check(const Bitmap24& pic, const Settings& s, const QString& userCoef = QString())
    {
        // Each call in a test reuses both names; the exit code is checked before out.png is read,
        // so a failed run is not judged by an earlier picture.
        const QString in = dir.filePath("in.png"), out = dir.filePath("out.png");
        SavePicture(pic, in, PicPng);
        QStringList args = {"--ratio", QString::number(s.ratio), "--offset",
                            QString("%1,%2").arg(s.dx).arg(s.dy), "--brightness", QString::fromStdString(s.brightness),
                            "--edge", QString::fromStdString(s.edge), "--zoom", s.zoom, "--smoothing", s.smooth,
                            "--edge-filter", s.edgeFilter};
        if (s.w >= 0) args += {"--view", QString("%1x%2").arg(s.w).arg(s.h)};
        if (!userCoef.isEmpty()) args += {"--user-coef", userCoef};
        QProcess p;
        p.start(QStringLiteral(PELMORA_RENDER), args + QStringList{in, out});
        ASSERT_TRUE(p.waitForFinished(120000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

        // The same view, pass by pass through the kernels.
        SetPicture(Bitmap24(pic));
        // SigmaY is shared state, copied into v below only after the picture has been set and
        // these statistics taken.
        CalcAve();
        ViewSettings v;
        v.ratio = s.ratio;
        v.dX = s.dx;
        v.dY = s.dy;
        v.CoefY = std::strtod(s.brightness.c_str(), nullptr);
        v.SigmaY = SigmaY;
        v.CoefE = std::strtod(s.edge.c_str(), nullptr);
        v.ZoomMethod = ByAlias(ZoomMethods(), s.zoom).name;
        v.SmoothMethod = ByAlias(SmoothMethods(), s.smooth).name;
        v.EdgeMethod = ByAlias(EdgeMethods(), s.edgeFilter).name;
        v.UserCoef = UserCoef;
        if (!userCoef.isEmpty()) {
            ASSERT_TRUE(ReadUserCoefFrom(userCoef.toStdString(), UserCoef));
        }
        // Without --view the renderer picks the size itself, and this layout has to arrive at the
        // same one; the size checks below stop the test if it does not.
        const Layout l = ResizeLayout(pic.Width(), pic.Height(), s.ratio, {1920, 1080});
        Bitmap24 want;
        RenderViewReference(pic, s.w >= 0 ? s.w : l.image.w, s.w >= 0 ? s.h : l.image.h, v, want);

        const Bitmap24 got = CnvToBmp(out, PicPng);
        ASSERT_EQ(got.Width(), want.Width());
        ASSERT_EQ(got.Height(), want.Height());
        EXPECT_TRUE(got == want) << "ratio " << s.ratio << " offset " << s.dx << "," << s.dy << " brightness "
                                 << s.brightness << " edge " << s.edge << " " << s.zoom << "/" << s.smooth << "/"
                                 << s.edgeFilter;
    }
};

} // namespace

TEST_F(RenderExact, RatiosOffsetsAndCoefficients)
{
    const Bitmap24 pic = Picture(61, 47);
    const int ratios[] = {1, 7, 10, 37, 50, 90, 100, 110, 190, 220, 480, 550, 1000, 2200, 10000};
    int k = 0;
    for (int r : ratios) {
        Settings s;
        s.ratio = r;
        // The counter k cycles the lists: ratio 37 has k = 3, so it gets offset (-100000, 7), edge
        // 20 and the 33 x 90 view. Five offsets against six coefficients keep shifting the pairs.
        const int offsets[][2] = {{0, 0}, {3, -2}, {-40, 25}, {-100000, 7}, {2000000000, -2000000000}};
        s.dx = offsets[k % 5][0];
        s.dy = offsets[k % 5][1];
        // Kept as text because a number printed with fewer digits would reach the renderer as a
        // different double.
        const char* bright[] = {"0", "0.30000000000000004", "-3", "2.7755575615628914e-17", "1e-300", "3"};
        s.brightness = bright[k % 6];
        const char* edges[] = {"1", "-3", "0", "20", "2.5", "-1"};
        s.edge = edges[k % 6];
        if (k % 4 == 3 || r < 10) { s.w = 33; s.h = 90; } // the default view of a small picture at 1 % is empty
        ++k;
        SCOPED_TRACE(r);
        Check(pic, s);
    }
}

TEST_F(RenderExact, EveryMethodOfTheThreeTables)
{
    const Bitmap24 pic = Picture(29, 23);
    const QString coef = dir.filePath("userdef.txt");
    {
        // The block closes the file, flushing it before the renderer reads it. Values fall from 1
        // with a small ripple and dip below zero near the end: k = 315 gives 1 - 315 / 310, about
        // -0.016.
        QFile f(coef);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int k = 0; k < 320; ++k) f.write(QByteArray::number(1.0 - k / 310.0 + (k % 7) * 0.01, 'g', 17) + "\n");
    }
    int k = 0;
    for (const auto& z : ZoomMethods()) {
        Settings s;
        s.zoom = z.alias;
        // Methods at even places in the table shrink the picture, those at odd places enlarge it.
        s.ratio = k % 2 ? 170 : 45;
        s.brightness = "0.4";
        Check(pic, s, QString::fromLatin1(z.alias) == "user" ? coef : QString());
        ++k;
    }
    for (const auto& m : SmoothMethods()) {
        Settings s;
        s.smooth = m.alias;
        s.ratio = 130;
        s.dx = -2;
        Check(pic, s);
    }
    for (const auto& e : EdgeMethods()) {
        Settings s;
        s.edgeFilter = e.alias;
        s.edge = "3";
        s.ratio = 80;
        s.dy = 4;
        Check(pic, s);
    }
    // With a single pixel, a kernel that reaches any neighbour has to cope with the picture's
    // border on all sides.
    Settings tiny;
    tiny.ratio = 300;
    Check(Picture(1, 1), tiny);
}
