// Rows handed out while a picture is still being decoded: only by the
// decoders that fill it from the top, only rows that are final, and the end
// of them before the picture can go.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>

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
        for (int y = reported; y < rows; ++y) std::memcpy(seen.ScanLine(y), picture.ScanLine(y), picture.Stride());
        reported = rows;
    }
    void RowsEnd() override { ++ends; }

    Bitmap24 seen;
    int reported = 0;
    int ends = 0;
};

bool SameRows(const Bitmap24& a, const Bitmap24& b, int rows)
{
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < rows; ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), a.Stride()) != 0) return false;
    return true;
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
    Bitmap24 picture(300, 400);
    std::uint32_t seed = 1;
    for (int y = 0; y < picture.Height(); ++y)
        for (std::size_t x = 0; x < picture.Stride(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            picture.ScanLine(y)[x] = static_cast<unsigned char>((x + y) / 3 + (seed >> 29));
        }
    QTemporaryDir dir;
    for (const int type : {PicJpg, PicPng}) {
        SCOPED_TRACE(type);
        const QByteArray bytes = EncodePicture(picture, type);
        const QString path = dir.filePath(QStringLiteral("cut"));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes.left(bytes.size() * 6 / 10));
        out.close();
        const Bitmap24 whole = DecodePictureData(bytes, type);
        RowWatch watch;
        EXPECT_THROW(DecodePictureFile(QFile::encodeName(path), type, &watch), PictureError);
        EXPECT_GT(watch.reported, 0);
        EXPECT_LT(watch.reported, whole.Height());
        EXPECT_EQ(watch.ends, 1);
        EXPECT_TRUE(SameRows(watch.seen, whole, watch.reported));
    }
}
