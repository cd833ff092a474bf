#include <gtest/gtest.h>

#include <cstring>

#include "QuarterTurn.h"

namespace {
Bitmap24 Numbered(int w, int h)
{
    Bitmap24 b(w, h);
    for (std::size_t i = 0; i < b.ByteSize(); ++i) b.Bits()[i] = static_cast<unsigned char>(i * 7 + i / 251);
    return b;
}
const unsigned char* At(const Bitmap24& b, int x, int y) { return b.ScanLine(y) + x * 3; }
} // namespace

// Corners land where a turn puts them; turns add up and undo each other.
TEST(QuarterTurn, CornersAndRoundTrips)
{
    const Bitmap24 p = Numbered(5, 3);
    const Bitmap24 cw = QuarterTurned(p, 1);
    ASSERT_EQ(cw.Width(), 3);
    ASSERT_EQ(cw.Height(), 5);
    EXPECT_EQ(std::memcmp(At(cw, 2, 0), At(p, 0, 0), 3), 0); // top left goes top right
    EXPECT_EQ(std::memcmp(At(cw, 0, 4), At(p, 4, 2), 3), 0); // bottom right goes bottom left
    const Bitmap24 ccw = QuarterTurned(p, -1);
    EXPECT_EQ(std::memcmp(At(ccw, 0, 4), At(p, 0, 0), 3), 0); // top left goes bottom left
    EXPECT_TRUE(QuarterTurned(cw, -1) == p);
    EXPECT_TRUE(QuarterTurned(QuarterTurned(cw, 1), 1) == QuarterTurned(p, -1));
    EXPECT_TRUE(QuarterTurned(p, 2) == QuarterTurned(QuarterTurned(p, 1), 1));
    EXPECT_TRUE(QuarterTurned(p, 4) == p);
    EXPECT_TRUE(QuarterTurned(Bitmap24(), 1).Empty());
}
