// Rows handed out while a picture is still being decoded: only by the
// decoders that fill it from the top, only rows that are final, and the end
// of them before the picture can go.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include <webp/encode.h>

#include "Formats.h"
#include "PictureIO.h"

namespace {

const QString Data = QStringLiteral(PELMORA_TESTDATA);

// Copies every row as it is reported, to be compared with the whole decode.
class RowWatch : public Progress {
public:
    bool Step(std::int64_t, std::int64_t) override { return true; }
    void RowsDone(const Bitmap24& picture, int rows) override
    {
        EXPECT_GT(rows, reported);
        EXPECT_EQ(ends, 0);
        if (seen.Empty()) seen.SetSize(picture.Width(), picture.Height());
        if (first == 0) first = rows;
        for (int y = reported; y < rows; ++y) std::memcpy(seen.ScanLine(y), picture.ScanLine(y), picture.Stride());
        reported = rows;
    }
    void RowsEnd() override { ++ends; }

    Bitmap24 seen;
    int first = 0; // rows of the first report
    int reported = 0;
    int ends = 0;
};

Bitmap24 NoisePicture(int w, int h)
{
    Bitmap24 picture(w, h);
    std::uint32_t seed = 1;
    for (int y = 0; y < picture.Height(); ++y)
        for (std::size_t x = 0; x < picture.Stride(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            picture.ScanLine(y)[x] = static_cast<unsigned char>((x + y) / 3 + (seed >> 29));
        }
    return picture;
}

// A BMP of ours (bottom-up, 24-bit, rows at the offset in its header) with
// its rows stored top down instead, as the negative height says.
QByteArray TopDown(const QByteArray& bmp)
{
    const auto u32 = [&](int at) {
        std::uint32_t v;
        std::memcpy(&v, bmp.constData() + at, 4);
        return v;
    };
    const int offset = static_cast<int>(u32(10));
    const auto w = static_cast<std::int32_t>(u32(18)), h = static_cast<std::int32_t>(u32(22));
    const int rowBytes = (w * 3 + 3) / 4 * 4;
    QByteArray out = bmp.left(offset);
    const std::int32_t negative = -h;
    std::memcpy(out.data() + 22, &negative, 4);
    for (int y = h - 1; y >= 0; --y) out += bmp.mid(offset + y * rowBytes, rowBytes);
    return out;
}

bool SameRows(const Bitmap24& a, const Bitmap24& b, int rows)
{
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < rows; ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), a.Stride()) != 0) return false;
    return true;
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Every row handed out, the first of them well before the last, and one end.
void ExpectRowsBeforeTheEnd(const RowWatch& watch, const Bitmap24& whole)
{
    EXPECT_GT(watch.first, 0);
    EXPECT_LT(watch.first, whole.Height());
    EXPECT_EQ(watch.reported, whole.Height());
    EXPECT_EQ(watch.ends, 1);
    EXPECT_TRUE(SameRows(watch.seen, whole, whole.Height()));
}

} // namespace

TEST(DecodeRows, TopDownDecodersReportFinalRows)
{
    struct Case {
        const char* file;
        int type;
        bool rows; // decoded from the top down, upright
    };
    const Case cases[] = {
        {"jpeg/valid/testorig.jpg", PicJpg, true},
        {"jpeg/valid/jpg-cmyk-1.jpg", PicJpg, true},
        {"jpeg/valid/exif-orientation_Portrait_1.jpg", PicJpg, true},
        {"jpeg/valid/exif-orientation_Portrait_6.jpg", PicJpg, false},
        {"jpeg/valid/jpg-progressive.jpg", PicJpg, false},
        {"png/valid/basn6a08.png", PicPng, true},
        {"png/valid/basn0g01.png", PicPng, true},
        {"png/valid/basi6a08.png", PicPng, false},
        {"tiff/valid/flower-rgb-contig-08.tif", PicTif, true},
        {"tiff/valid/flower-minisblack-10.tif", PicTif, true},
        {"tiff/valid/quad-tile.jpg.tiff", PicTif, true},
        {"bmp/good/pal8.bmp", PicBmp, false},
        {"webp/valid/icc.webp", PicWebp, true},
        {"webp/valid/lossy-alpha.webp", PicWebp, true},
        {"webp/valid/exif6.webp", PicWebp, false},
    };
    for (const Case& c : cases) {
        const QString path = Data + "/" + c.file;
        SCOPED_TRACE(c.file);
        const int type = c.type;
        RowWatch watch;
        const Bitmap24 whole = DecodePictureFile(QFile::encodeName(path), type, &watch);
        if (!c.rows) {
            EXPECT_EQ(watch.reported, 0);
            EXPECT_EQ(watch.ends, 0);
            continue;
        }
        EXPECT_EQ(watch.reported, whole.Height());
        EXPECT_EQ(watch.ends, 1);
        EXPECT_TRUE(SameRows(watch.seen, whole, whole.Height()));
    }
}

// Cut short: the rows handed out are the file's own, the end comes before
// the picture goes, and the file is still refused.
TEST(DecodeRows, CutShortReportsOnlyWholeRowsAndEnds)
{
    const Bitmap24 picture = NoisePicture(300, 400);
    QTemporaryDir dir;
    for (const int type : {PicJpg, PicPng, PicBmp}) {
        SCOPED_TRACE(type);
        const QByteArray bytes = type == PicBmp ? TopDown(EncodePicture(picture, type)) : EncodePicture(picture, type);
        const QString path = dir.filePath(QStringLiteral("cut"));
        WriteBytes(path, bytes.left(bytes.size() * 6 / 10));
        const Bitmap24 whole = DecodePictureData(bytes, type);
        RowWatch watch;
        EXPECT_THROW(DecodePictureFile(QFile::encodeName(path), type, &watch), PictureError);
        EXPECT_GT(watch.reported, 0);
        EXPECT_LT(watch.reported, whole.Height());
        EXPECT_EQ(watch.ends, 1);
        EXPECT_TRUE(SameRows(watch.seen, whole, watch.reported));
    }
}

// WebP hands out its top rows while the rest decodes, lossy or lossless,
// with or without alpha; the rows are those of the whole decode.
TEST(DecodeRows, WebpRowsComeBeforeTheEnd)
{
    const Bitmap24 picture = NoisePicture(640, 960);
    std::vector<unsigned char> bgra(std::size_t{640} * 960 * 4);
    for (int y = 0; y < 960; ++y)
        for (int x = 0; x < 640; ++x) {
            unsigned char* d = &bgra[(std::size_t{static_cast<unsigned>(y)} * 640 + x) * 4];
            std::memcpy(d, picture.ScanLine(y) + 3 * x, 3);
            d[3] = static_cast<unsigned char>(x * 255 / 639);
        }
    enum Kind { Lossy, Lossless, LossyAlpha, LosslessAlpha };
    QTemporaryDir dir;
    for (const Kind kind : {Lossy, Lossless, LossyAlpha, LosslessAlpha}) {
        SCOPED_TRACE(kind);
        uint8_t* out = nullptr;
        const std::size_t size =
            kind == Lossy        ? WebPEncodeBGR(picture.Bits(), 640, 960, static_cast<int>(picture.Stride()), 90, &out)
            : kind == Lossless   ? WebPEncodeLosslessBGR(picture.Bits(), 640, 960, static_cast<int>(picture.Stride()), &out)
            : kind == LossyAlpha ? WebPEncodeBGRA(bgra.data(), 640, 960, 640 * 4, 90, &out)
                                 : WebPEncodeLosslessBGRA(bgra.data(), 640, 960, 640 * 4, &out);
        ASSERT_GT(size, 0u);
        const QByteArray bytes(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
        WebPFree(out);
        const QString path = dir.filePath(QStringLiteral("p.webp"));
        WriteBytes(path, bytes);
        RowWatch watch;
        ExpectRowsBeforeTheEnd(watch, DecodePictureFile(QFile::encodeName(path), PicWebp, &watch));
    }
}

// A BMP stored top down hands out its rows as the reader goes; they are the
// rows of the picture converted whole, and bottom-up files hand out none.
TEST(DecodeRows, TopDownBmpRowsAreThePicturesRows)
{
    const Bitmap24 picture = NoisePicture(301, 200);
    QTemporaryDir dir;
    for (const bool topDown : {true, false}) {
        SCOPED_TRACE(topDown);
        const QByteArray stored = EncodePicture(picture, PicBmp);
        const QString path = dir.filePath(QStringLiteral("p.bmp"));
        WriteBytes(path, topDown ? TopDown(stored) : stored);
        RowWatch watch;
        const Bitmap24 whole = DecodePictureFile(QFile::encodeName(path), PicBmp, &watch);
        EXPECT_TRUE(SameRows(whole, picture, picture.Height()));
        if (!topDown) {
            EXPECT_EQ(watch.reported, 0);
            continue;
        }
        ExpectRowsBeforeTheEnd(watch, whole);
    }
}
