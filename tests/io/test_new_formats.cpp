// WebP, AVIF, HEIC and JPEG XL: the pictures in tests/data (made by
// tests/data/made-here/make.sh) against the PNGs they were made from and the
// libraries' own reference decoders' renderings.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <lcms2.h>

#include "Formats.h"
#include "PictureIO.h"
#include "TestSupport.h"

namespace {

// Opens small picture files through OpenPictureType and CnvToBmp and compares the resulting 24-bit
// bitmaps with ones obtained another way: the source PNG, a reference rendering, a turned copy, or
// colours computed here. MaxDiff is the usual yardstick, zero for lossless input and a level or
// two where rounding may differ. A second group of helpers builds headers byte by byte or patches
// a real file; those bytes go to a temporary folder and through Refusal, which turns the thrown
// error into searchable text. The tests share no state beyond the data folder, which they only
// read.
QString Data(const char* rel) { return QStringLiteral(PELMORA_TESTDATA "/") + QLatin1StringView(rel); }

Bitmap24 Open(const char* rel)
{
    const QString path = Data(rel);
    return CnvToBmp(path, OpenPictureType(path));
}

// A picture that opens gives an empty string, so a caller searching for a piece of message text
// then fails without a separate check. Exceptions not derived from PictureError pass through and
// fail the test.
std::string Refusal(const QString& path, int type)
{
    try {
        CnvToBmp(path, type);
    } catch (const PictureError& e) {
        return e.what();
    }
    return {};
}

// Upright pictures made from a stored one, pixel by pixel.
Bitmap24 Remap(const Bitmap24& s, bool turned, const std::function<void(int, int, int&, int&)>& from)
{
    // A quarter turn swaps the sides: a stored 32 x 20 picture comes out 20 x 32.
    const int w = turned ? s.Height() : s.Width(), h = turned ? s.Width() : s.Height();
    Bitmap24 out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int sx = 0, sy = 0;
            // The mapping runs backwards, from the output pixel to the stored pixel it shows, so
            // each output pixel is written exactly once and no gaps can remain.
            from(x, y, sx, sy);
            std::memcpy(out.ScanLine(y) + 3 * x, s.ScanLine(sy) + 3 * sx, 3);
        }
    return out;
}
// With a stored height of 20, output (0, 0) reads stored (0, 19): the bottom left corner moves to
// the top left, and going right in the output climbs the stored column.
Bitmap24 TurnedRight(const Bitmap24& s) // 90° clockwise
{
    return Remap(s, true, [&](int x, int y, int& sx, int& sy) { sx = y, sy = s.Height() - 1 - x; });
}
// With a stored width of 32, output (0, 0) reads stored (31, 0): the top right corner moves to the
// top left.
Bitmap24 TurnedLeft(const Bitmap24& s)
{
    return Remap(s, true, [&](int x, int y, int& sx, int& sy) { sx = s.Width() - 1 - y, sy = x; });
}
Bitmap24 UpsideDown(const Bitmap24& s) // top row to the bottom
{
    return Remap(s, false, [&](int x, int y, int& sx, int& sy) { sx = x, sy = s.Height() - 1 - y; });
}
Bitmap24 LeftRight(const Bitmap24& s)
{
    return Remap(s, false, [&](int x, int y, int& sx, int& sy) { sx = s.Width() - 1 - x, sy = y; });
}

} // namespace

TEST(NewFormats, LosslessPicturesGiveThePngsView)
{
    const struct {
        const char* file;
        const char* png;
    } cases[] = {
        {"webp/valid/lossless.webp", "made-here/sources/basn2c08.png"},
        {"webp/valid/lossless-alpha.webp", "made-here/sources/basn6a08.png"},
        {"webp/valid/animated.webp", "made-here/sources/basn2c08.png"}, // frame one
        {"webp/valid/icc.webp", "made-here/sources/icc.png"},
        {"heif/valid/lossless.avif", "made-here/sources/basn2c08.png"},
        {"heif/valid/lossless-alpha.avif", "made-here/sources/basn6a08.png"},
        {"heif/valid/icc.avif", "made-here/sources/icc.png"},
        {"jxl/valid/lossless.jxl", "made-here/sources/basn2c08.png"},
        {"jxl/valid/lossless-alpha.jxl", "made-here/sources/basn6a08.png"},
        {"jxl/valid/icc.jxl", "made-here/sources/icc.png"},
        {"jxl/valid/deep16.jxl", "made-here/sources/basn2c16.png"}, // rounded like the 16-bit PNG
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The PNG goes through the same opener, so transparency and colour profiles are compared
        // as the program shows them, not only the stored samples.
        const Bitmap24 want = Open(c.png);
        const Bitmap24 got = Open(c.file);
        EXPECT_EQ(MaxDiff(got, want), 0);
    }
    // The profile is not sRGB: the test above would pass with it ignored otherwise.
    EXPECT_GT(MaxDiff(Open("made-here/sources/icc.png"), Open("made-here/sources/basn2c08.png")), 10);
}

TEST(NewFormats, LossyPicturesAgreeWithTheReferenceDecoders)
{
    const struct {
        const char* file;
        const char* reference;
    } cases[] = {
        {"webp/valid/lossy.webp", "webp/expected/lossy.png"},
        {"webp/valid/lossy-alpha.webp", "webp/expected/lossy-alpha.png"},
        {"heif/valid/lossy.avif", "heif/expected/lossy-avif.png"},
        {"heif/valid/lossy.heic", "heif/expected/lossy-heic.png"},
        {"jxl/valid/lossy.jxl", "jxl/expected/lossy.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QImage ref = ReadReference(Data(c.reference));
        ASSERT_FALSE(ref.isNull());
        // The bitmap has no alpha channel, so the reference is laid over white before the two are
        // compared.
        const int diff = MaxDiff(Open(c.file), ExpectedOverWhite(ref));
        // A negative result would slip through the upper bound alone.
        EXPECT_GE(diff, 0);
        EXPECT_LE(diff, 2);
    }
}

TEST(NewFormats, OrientationApplied)
{
    const Bitmap24 stored = Open("made-here/sources/basn2c08.png");
    // In the combined case three anticlockwise quarter turns equal one clockwise, and the
    // mirroring works on the already turned picture. The two steps do not commute, so swapping
    // them would expect a different picture.
    const struct {
        const char* file;
        Bitmap24 upright;
    } cases[] = {
        {"webp/valid/exif6.webp", TurnedRight(stored)},
        {"jxl/valid/exif6.jxl", TurnedRight(stored)},
        {"heif/valid/irot1.avif", TurnedLeft(stored)},           // a quarter turn anticlockwise
        {"heif/valid/imir0.avif", UpsideDown(stored)},           // mirrored top to bottom
        {"heif/valid/irot3-imir1.avif", LeftRight(TurnedRight(stored))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(MaxDiff(Open(c.file), c.upright), 0);
    }
}

// nclx numbers (Display P3 primaries, the sRGB curve) converted as lcms2
// converts that colour space to sRGB.
TEST(NewFormats, NclxColourConverted)
{
    const Bitmap24 plain = Open("made-here/sources/basn2c08.png");
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE p3{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    // The curve type takes the exponent first, then a, b, c and d: (aX + b)^2.4 from d upwards and
    // cX below it. At X = 0.04045 the straight part gives about 0.0031.
    const double srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
    // One curve object fills all three slots, so it is freed once at the end and not per channel.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE in = cmsCreateRGBProfile(&white, &p3, curves);
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_BGR_8, out, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
    // The copy only gives the result its size; the transform overwrites the pixels.
    Bitmap24 want = plain;
    // The bitmap is passed as a single run of width times height pixels, which relies on its rows
    // following one another without padding.
    cmsDoTransform(t, plain.Bits(), want.Bits(), static_cast<cmsUInt32Number>(plain.Width() * plain.Height()));
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    cmsFreeToneCurve(curve);
    // Shows that the conversion moves some channel by more than 10 levels, so an opener that
    // ignored the nclx numbers could not pass the next check.
    ASSERT_GT(MaxDiff(want, plain), 10);
    EXPECT_LE(MaxDiff(Open("heif/valid/nclx-p3.avif"), want), 1);
}

// 10-bit values v become round(v * 255 / 1023); truncation would be a level
// lower for a third of them.
TEST(NewFormats, DeepSamplesRounded)
{
    const QImage source = ReadReference(Data("made-here/sources/deep10.png"));
    // A depth of 64 means four channels of 16 bits. A source loaded with 8 bits per channel would
    // already have lost the low bits this test is about.
    ASSERT_EQ(source.depth(), 64);
    Bitmap24 want(source.width(), source.height());
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            const QRgba64 c = source.pixelColor(x, y).rgba64();
            // The shift takes the top 10 bits back out of the 16-bit sample. Adding 511, half of
            // 1023 rounded down, makes the division round to nearest: for v = 3, 765 + 511 = 1276
            // gives 1, where plain division gives 0.
            auto to8 = [](unsigned v16) { return static_cast<unsigned char>(((v16 >> 6) * 255 + 511) / 1023); };
            unsigned char* p = want.ScanLine(y) + 3 * x;
            p[0] = to8(c.blue()), p[1] = to8(c.green()), p[2] = to8(c.red());
        }
    EXPECT_EQ(MaxDiff(Open("heif/valid/deep10.avif"), want), 0);
}

// HDR: the SDR reference white (203 cd/m² in PQ, 75 % in HLG) lands where the
// README says: 0.9 of full light, 243 in sRGB.
TEST(NewFormats, HdrReferenceWhite)
{
    for (const char* file : {"heif/valid/pq203.avif", "heif/valid/hlg75.avif"}) {
        SCOPED_TRACE(file);
        const Bitmap24 b = Open(file);
        // An empty bitmap would run the loop below zero times and pass.
        ASSERT_FALSE(b.Empty());
        for (std::size_t i = 0; i < b.ByteSize(); ++i) ASSERT_NEAR(b.Bits()[i], 243, 1) << i;
    }
}

namespace {

// A bare JPEG XL codestream header declaring w x h, with default metadata.
QByteArray JxlHeader(std::uint32_t w, std::uint32_t h)
{
    QByteArray out("\xFF\x0A", 2);
    std::uint64_t bits = 0;
    int n = 0;
    // Fields are packed lowest bit first, each above the n bits already there. All the fields
    // below come to 45 bits, so they fit the 64-bit store.
    auto put = [&](std::uint32_t v, int count) {
        bits |= std::uint64_t{v} << n;
        n += count;
    };
    put(0, 1);                    // not small
    // Sizes are stored less one, so 60000 goes in as 59999. Values are not masked: a side above
    // 262144 would need more than 18 bits and spill into the next field.
    put(2, 2), put(h - 1, 18);    // height: the 18-bit form
    put(0, 3);                    // no ratio: the width follows
    put(2, 2), put(w - 1, 18);
    put(1, 1);                    // metadata all default
    // Writes the low byte first and fills the last one with zero bits: 45 bits become 6 bytes.
    for (; n > 0; n -= 8, bits >>= 8) out += static_cast<char>(bits & 0xFF);
    return out + QByteArray(64, '\0');
}

// The AVIF with its size box (ispe) saying w x h.
QByteArray AvifSized(std::uint32_t w, std::uint32_t h)
{
    QFile f(Data("heif/valid/lossless.avif"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = f.readAll();
    // Counts from the box's type letters: 4 bytes for those and 4 for version and flags. The
    // sample must contain such a box, and the first one found is changed.
    const qsizetype at = bytes.indexOf("ispe") + 8; // after version and flags
    for (int i = 0; i < 4; ++i) {
        // Both numbers are big-endian: 60000 is written as 00 00 EA 60.
        bytes[at + i] = static_cast<char>(w >> (24 - 8 * i));
        bytes[at + 4 + i] = static_cast<char>(h >> (24 - 8 * i));
    }
    return bytes;
}

// A VP8L (lossless WebP) header of w x h.
QByteArray WebpSized(std::uint32_t w, std::uint32_t h)
{
    // Each side takes 14 bits, stored less one, so 16384 becomes 16383 and is the largest side the
    // header can declare. The top four bits stay zero.
    const std::uint32_t size = (w - 1) | (h - 1) << 14;
    QByteArray body("VP8L", 4);
    // One signature byte and four size bytes, then 31 of filling. The sum, 36, is even, so the
    // chunk needs no padding byte.
    const std::uint32_t len = 5 + 31;
    for (int i = 0; i < 4; ++i) body += static_cast<char>(len >> (8 * i));
    body += '\x2F';
    for (int i = 0; i < 4; ++i) body += static_cast<char>(size >> (8 * i));
    body += QByteArray(31, '\0');
    QByteArray riff("RIFF", 4);
    // The RIFF length counts what follows it: the 44 bytes of the chunk and the 4 letters of WEBP,
    // 48 in all.
    const std::uint32_t total = static_cast<std::uint32_t>(body.size()) + 4;
    for (int i = 0; i < 4; ++i) riff += static_cast<char>(total >> (8 * i));
    return riff + "WEBP" + body;
}

// A file that cannot be read gives empty bytes, so a case built from it meets a different refusal
// from the one it expects and fails.
QByteArray FileBytes(const char* rel)
{
    QFile f(Data(rel));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Each is refused with one message that says why; none crashes or hangs
// (also run in the sanitizer build).
TEST(NewFormats, HostileFilesRefused)
{
    const QString cutShort = QStringLiteral("途中で切れています");
    const QString tooLarge = QStringLiteral("大きすぎます");
    const QString unreadable = QStringLiteral("画像を読み込めません");
    const QString empty = QStringLiteral("ファイルが空です");
    const QString otherKind = QStringLiteral("この形式の画像ではありません");
    const QByteArray png = FileBytes("made-here/sources/basn2c08.png");
    const QByteArray webp = FileBytes("webp/valid/lossless.webp");
    const QByteArray avif = FileBytes("heif/valid/lossless.avif");
    const QByteArray heic = FileBytes("heif/valid/lossy.heic");
    const QByteArray jxl = FileBytes("jxl/valid/lossless.jxl");
    // In the crossed cases the name promises one kind and the bytes are another, and the file must
    // be refused rather than opened as what it holds. AVIF and HEIC share a container format, so
    // telling those two apart takes more than recognising the container.
    const struct {
        const char* name;
        QByteArray bytes;
        QString says;
    } cases[] = {
        {"empty.webp", {}, empty},
        {"empty.avif", {}, empty},
        {"empty.heic", {}, empty},
        {"empty.jxl", {}, empty},
        {"half.webp", webp.left(webp.size() / 2), cutShort},
        {"half.avif", avif.left(avif.size() * 3 / 4), cutShort},
        {"half.heic", heic.left(heic.size() * 3 / 4), cutShort},
        {"half.jxl", jxl.left(jxl.size() / 2), cutShort},
        {"header-only.jxl", jxl.left(12), cutShort},
        {"png.webp", png, otherKind},
        {"png.avif", png, otherKind},
        {"png.heif", png, otherKind},
        {"png.jxl", png, otherKind},
        {"avif.heic", avif, otherKind},
        {"heic.avif", heic, otherKind},
        {"webp.jxl", webp, otherKind},
        {"huge.webp", WebpSized(16384, 16384), tooLarge},
        {"huge.avif", AvifSized(60000, 60000), tooLarge},
        {"huge.jxl", JxlHeader(60000, 60000), tooLarge},
        {"no-primary.heic", FileBytes("heif/invalid/no-primary.heic"), unreadable},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        // Closed before opening, or bytes still in the QFile buffer would be missing from the file
        // on disk.
        f.close();
        const QString what = QString::fromStdString(Refusal(path, OpenPictureType(path)));
        EXPECT_TRUE(what.contains(c.says)) << what.toStdString();
    }
}

TEST(NewFormats, CancelStopsTheOpen)
{
    class Stop : public Progress {
    public:
        // Refuses at the very first step, so a single progress report is enough to stop the work.
        bool Step(std::int64_t, std::int64_t) override { return false; }
    } stop;
    for (const char* rel : {"webp/valid/lossy.webp", "heif/valid/lossy.avif", "heif/valid/lossy.heic",
                            "jxl/valid/lossy.jxl"}) {
        SCOPED_TRACE(rel);
        const QString path = Data(rel);
        // The exception depends on Step being called, so a decoder path that never reports
        // progress fails here as well.
        EXPECT_THROW(CnvToBmp(path, OpenPictureType(path), &stop), PictureCancelled);
    }
}
