// The public decoder test suites: every file either decodes or is refused
// with a message naming it, never crashes, and (under the test timeout)
// never hangs. Decodes are compared with the suites' reference pixels,
// composited over white like ours.
//
// Every valid TIFF decodes; those of up to 8 bits a sample exactly as
// libtiff's own RGBA reading gives them, the deeper ones as the same picture.
//
// Not checked, and why:
//  - monkey12.jpg (12-bit JPEG): the system's libjpeg reads 8-bit JPEG only;
//    refused with a message; either outcome passes.
//  - testfax3_bug_513.tiff, testfax3_bug54_1dnoEOL.tif: decode as the
//    system's libtiff reads them, which is not the reference (the TIFF test).
//  - jpg-size-6x6.jpg holds PNG data: the type comes from the name, so it is
//    refused like any file whose content does not match its extension.
//  - BMP files the suite calls questionable or bad: either outcome passes.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <cmath>
#include <set>
#include <tiffio.h>

#include "Formats.h"
#include "PictureIO.h"
#include "TestSupport.h"

namespace {

QString Corpus(const std::string& rel) { return QStringLiteral(PELMORA_TESTDATA "/") + QString::fromStdString(rel); }

std::vector<CsvRow> Rows(const char* format)
{
    auto rows = ReadCsv(Corpus(std::string(format) + "/expected/expected.csv"));
    EXPECT_FALSE(rows.empty()) << "no expected.csv for " << format << " under " PELMORA_TESTDATA;
    return rows;
}

bool Has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Every failed decode is a refusal with a message naming the file.
void CheckOutcome(const LoadResult& r, const QString& path)
{
    if (!r.ok) {
        EXPECT_TRUE(Has(r.error, path.toUtf8().constData())) << r.error;
    } else {
        EXPECT_FALSE(r.bmp.Empty());
    }
}

std::vector<std::string> Split(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i)
        if (i == s.size() || s[i] == sep) {
            if (i > start) parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    return parts;
}

// Smallest difference against any of the acceptable renderings; -1 for a size mismatch.
int BestDiff(const Bitmap24& got, const std::vector<std::string>& refs, const std::string& dir)
{
    int best = -1;
    for (const std::string& ref : refs) {
        const QImage image = ReadReference(Corpus(dir + ref));
        EXPECT_FALSE(image.isNull()) << ref;
        const int d = MaxDiff(got, ExpectedOverWhite(image));
        if (d >= 0 && (best < 0 || d < best)) best = d;
    }
    return best;
}

// Largest difference against a PngSuite RGBA table (values up to `top`), composited over white.
int JsonDiff(const Bitmap24& got, const QString& jsonPath, double top)
{
    QFile f(jsonPath);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QJsonArray v = QJsonDocument::fromJson(f.readAll()).array();
    if (v.size() != qsizetype(got.Width()) * got.Height() * 4) return -1;
    int worst = 0;
    for (int y = 0, k = 0; y < got.Height(); ++y) {
        const unsigned char* p = got.ScanLine(y);
        for (int x = 0; x < got.Width(); ++x, p += 3, k += 4) {
            const double a = v[k + 3].toDouble() / top;
            for (int c = 0; c < 3; ++c) {
                const double want = std::round((v[k + c].toDouble() / top * a + (1.0 - a)) * 255.0);
                worst = std::max(worst, static_cast<int>(std::fabs(p[2 - c] - want)));
            }
        }
    }
    return worst;
}

} // namespace

TEST(Corpus, Png)
{
    for (const CsvRow& row : Rows("png")) {
        const std::string file = Field(row, "file");
        SCOPED_TRACE(file);
        const QString path = Corpus("png/" + file);
        const LoadResult r = Load(path, PicPng);
        CheckOutcome(r, path);
        if (StartsWith(Field(row, "expected"), "must be rejected")) {
            EXPECT_FALSE(r.ok);
            continue;
        }
        ASSERT_TRUE(r.ok) << r.error;
        const std::string json = Field(row, "rgba_json");
        if (json.empty()) continue;
        // PngSuite names end in the bit depth; 16-bit tables hold 16-bit values,
        // which libpng reduces with rounding that may differ by one.
        const bool deep = file.size() >= 6 && file.compare(file.size() - 6, 2, "16") == 0;
        EXPECT_LE(JsonDiff(r.bmp, Corpus("png/expected/" + json), deep ? 65535.0 : 255.0), deep ? 1 : 0);
    }
}

TEST(Corpus, Bmp)
{
    for (const CsvRow& row : Rows("bmp")) {
        const std::string file = Field(row, "file");
        SCOPED_TRACE(file);
        const QString path = Corpus("bmp/" + file);
        const LoadResult r = Load(path, PicBmp);
        CheckOutcome(r, path);
        if (Field(row, "suite_class") != "good") continue;
        ASSERT_TRUE(r.ok) << r.error;
        // The renderings are off by one in some palette entries; 5- and 6-bit
        // channels are widened by shifting here and by scaling there.
        const int tolerance = StartsWith(file, "good/rgb16") ? 7 : 1;
        const int d = BestDiff(r.bmp, Split(Field(row, "reference_rendering"), '|'), "bmp/expected/");
        EXPECT_GE(d, 0) << "size differs";
        EXPECT_LE(d, tolerance);
    }
}

TEST(Corpus, Gif)
{
    for (const CsvRow& row : Rows("gif")) {
        const std::string file = Field(row, "file");
        SCOPED_TRACE(file);
        const QString path = Corpus("gif/" + file);
        const LoadResult r = Load(path, PicGif);
        CheckOutcome(r, path);
        if (Has(file, "decompression_bomb.gif") || Has(file, "zero_width")) {
            EXPECT_FALSE(r.ok);
        }
        const auto frames = Split(Field(row, "expected_frames"), '|');
        if (!StartsWith(file, "valid/") || frames.empty()) continue;
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(BestDiff(r.bmp, {frames[0]}, "gif/"), 0); // the first frame, exactly
    }
}

TEST(Corpus, Jpeg)
{
    const Bitmap24 upright = Load(Corpus("jpeg/valid/exif-orientation_Portrait_1.jpg"), PicJpg).bmp;
    for (const CsvRow& row : Rows("jpeg")) {
        const std::string file = Field(row, "file");
        SCOPED_TRACE(file);
        const QString path = Corpus("jpeg/" + file);
        const LoadResult r = Load(path, PicJpg);
        CheckOutcome(r, path);
        const std::string expected = Field(row, "expected");
        if (file == "valid/jpg-size-6x6.jpg") {
            EXPECT_FALSE(r.ok) << "PNG data under a .jpg name";
            continue;
        }
        if (StartsWith(expected, "should be rejected")) {
            EXPECT_FALSE(r.ok);
        }
        if (!StartsWith(file, "valid/") || file == "valid/monkey12.jpg") continue;
        ASSERT_TRUE(r.ok) << r.error;
        const auto refs = Split(Field(row, "reference"), '|');
        if (!refs.empty()) {
            const int d = BestDiff(r.bmp, refs, "jpeg/");
            EXPECT_GE(d, 0) << "size differs";
            EXPECT_LE(d, 3);
        }
        if (Has(file, "exif-orientation")) {
            // Turned upright, every variant shows the same picture up to compression noise.
            ASSERT_EQ(r.bmp.Width(), 1200);
            ASSERT_EQ(r.bmp.Height(), 1800);
            double sum = 0;
            for (std::size_t i = 0; i < r.bmp.ByteSize(); ++i) sum += std::abs(r.bmp.Bits()[i] - upright.Bits()[i]);
            EXPECT_LT(sum / r.bmp.ByteSize(), 4.0);
        }
    }
}

namespace {

// libtiff's own reading of a file, composited over white like ours; empty
// when libtiff's RGBA interface cannot read it.
Bitmap24 LibtiffReading(const QString& path)
{
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif) return {};
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    std::vector<std::uint32_t> raster(std::size_t{w} * h);
    Bitmap24 out;
    if (w > 0 && h > 0 && TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
        out.SetSize(int(w), int(h));
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint32_t p = raster[std::size_t{y} * w + x];
                unsigned char* d = out.ScanLine(int(y)) + 3 * x;
                d[0] = static_cast<unsigned char>(TIFFGetB(p) + 255 - TIFFGetA(p));
                d[1] = static_cast<unsigned char>(TIFFGetG(p) + 255 - TIFFGetA(p));
                d[2] = static_cast<unsigned char>(TIFFGetR(p) + 255 - TIFFGetA(p));
            }
    }
    TIFFClose(tif);
    return out;
}

// Bits of each sample when they are unsigned integers, else 0.
int UnsignedBits(const QString& path)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif) return 0;
    std::uint16_t bps = 0, format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFClose(tif);
    return format == SAMPLEFORMAT_UINT ? bps : 0;
}

// The flower series shows one picture at every depth: the same as its 8-bit
// version up to one step of the coarser depths.
int FlowerTolerance(const std::string& f)
{
    if (Has(f, "-02.")) return 85;
    if (Has(f, "-04.")) return 17;
    if (Has(f, "-06.")) return 5;
    return 1;
}

} // namespace

TEST(Corpus, Tiff)
{
    // Two faxes that the references show as a later libtiff reads them. The
    // CCITT G3 decoder of the system's libtiff (4.5) reports a buffer
    // overflow in row 0 of the first and loses step at row 110 of the second,
    // which has no end-of-line codes; both decode as libtiff reads them.
    const std::set<std::string> libtiffDiffers = {"valid/testfax3_bug_513.tiff", "valid/testfax3_bug54_1dnoEOL.tif"};
    const Bitmap24 flower = Load(Corpus("tiff/valid/flower-rgb-contig-08.tif"), PicTif).bmp;
    const Bitmap24 greyFlower = Load(Corpus("tiff/valid/flower-minisblack-08.tif"), PicTif).bmp;
    const Bitmap24 cmykFlower = Load(Corpus("tiff/valid/flower-separated-contig-08.tif"), PicTif).bmp;
    ASSERT_FALSE(flower.Empty());
    for (const CsvRow& row : Rows("tiff")) {
        const std::string file = Field(row, "file");
        SCOPED_TRACE(file);
        const QString path = Corpus("tiff/" + file);
        const LoadResult r = Load(path, PicTif);
        CheckOutcome(r, path);
        const std::string expected = Field(row, "expected");
        if (StartsWith(expected, "image-tiff: decoding must return an error")) {
            EXPECT_FALSE(r.ok);
        }
        if (StartsWith(expected, "first image decodes")) {
            EXPECT_TRUE(r.ok) << r.error;
        }
        if (!StartsWith(file, "valid/")) continue;
        ASSERT_TRUE(r.ok) << r.error;
        // 8-bit files always go through libtiff's RGBA reading, smaller
        // samples where it takes them (not 2 and 4-bit RGB).
        const int bits = UnsignedBits(path);
        if (bits >= 1 && bits <= 8) {
            const Bitmap24 libtiff = LibtiffReading(path);
            EXPECT_TRUE(bits < 8 || !libtiff.Empty());
            if (!libtiff.Empty()) {
                EXPECT_EQ(MaxDiff(r.bmp, libtiff), 0) << "as libtiff reads it";
            }
        }
        const auto refs = Split(Field(row, "reference"), '|');
        if (!refs.empty() && !libtiffDiffers.count(file)) {
            EXPECT_EQ(BestDiff(r.bmp, refs, "tiff/"), 0);
        }
        if (Has(file, "flower-rgb")) {
            EXPECT_LE(MaxDiff(r.bmp, flower), FlowerTolerance(file)) << "same picture as flower-rgb-contig-08";
        }
        if (Has(file, "flower-separated")) {
            // 16-bit inks are rounded to 8 bits before the product with black is truncated.
            EXPECT_LE(MaxDiff(r.bmp, cmykFlower), 2) << "same picture as flower-separated-contig-08";
        }
        if (Has(file, "flower-minisblack")) {
            EXPECT_LE(MaxDiff(r.bmp, greyFlower), FlowerTolerance(file)) << "same picture as flower-minisblack-08";
        }
    }
}
