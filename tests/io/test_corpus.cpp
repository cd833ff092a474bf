// The public decoder test suites: every file either decodes or is refused
// with a message naming it, never crashes, and (under the test timeout)
// never hangs. Decodes are compared with the suites' reference pixels,
// composited over white like ours.
//
// Not checked, and why:
//  - monkey12.jpg (12-bit JPEG) and TIFF sample depths other than 1, 2, 4, 8
//    and 16 bits (grey), 8 and 16 (RGB), 16-bit CMYK, 64-bit float and two
//    CCITT G3 files that the system's libtiff rejects: Qt's readers lack
//    them, so they are refused with a message; either outcome passes.
//  - flower-rgb-planar-16.tif: Qt 6.4 decodes planar 16-bit RGB into wrong
//    pixels; only "decodes" is checked.
//  - tbbn2c16.png, tbgn2c16.png: Qt 6.4 ignores the transparent colour of
//    16-bit RGB files; only "decodes" is checked.
//  - jpg-size-6x6.jpg holds PNG data: the type comes from the name, so it is
//    refused like any file whose content does not match its extension.
//  - BMP files the suite calls questionable or bad: either outcome passes.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <cmath>
#include <set>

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
    const std::set<std::string> transparencyIgnored = {"valid/tbbn2c16.png", "valid/tbgn2c16.png"};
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
        if (json.empty() || transparencyIgnored.count(file)) continue;
        // PngSuite names end in the bit depth; 16-bit tables hold 16-bit values,
        // which Qt reduces with rounding that may differ by one.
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

TEST(Corpus, Tiff)
{
    const std::set<std::string> unsupported = {
        "valid/testfax3_bug54_1dnoEOL.tif", "valid/testfax3_bug_513.tiff",
        "valid/test_float64_predictor2_be_lzw.tif", "valid/test_float64_predictor2_le_lzw.tif",
        "valid/flower-separated-contig-16.tif", "valid/flower-separated-planar-16.tif",
    };
    auto unsupportedFlower = [](const std::string& f) {
        static const char* const depths[] = {"-06.", "-10.", "-12.", "-14.", "-24.", "-32."};
        for (const char* d : depths)
            if (Has(f, d)) return true;
        return Has(f, "flower-rgb") && (Has(f, "-02.") || Has(f, "-04."));
    };
    const Bitmap24 flower = Load(Corpus("tiff/valid/flower-rgb-contig-08.tif"), PicTif).bmp;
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
        if (!StartsWith(file, "valid/") || unsupported.count(file) || unsupportedFlower(file)) continue;
        ASSERT_TRUE(r.ok) << r.error;
        const auto refs = Split(Field(row, "reference"), '|');
        if (!refs.empty()) {
            EXPECT_EQ(BestDiff(r.bmp, refs, "tiff/"), 0);
        }
        if (Has(file, "flower-rgb") && !Has(file, "planar-16")) {
            EXPECT_LE(MaxDiff(r.bmp, flower), 1) << "same picture as flower-rgb-contig-08";
        }
    }
}
