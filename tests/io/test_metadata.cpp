// The facts of a picture: exact values from a camera's EXIF, the header facts
// of each format, and EXIF that is damaged or hostile.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <tiffio.h>
#include <cstdint>
#include <string>
#include <vector>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "ExifFixture.h"
#include "Formats.h"
#include "Metadata.h"
#include "PictureIO.h"

namespace {

// Joins the lines of FactLines into one text, so a single comparison covers the wording, the order
// and the absence of facts that are not known.
std::string Lines(const PictureFacts& f)
{
    std::string s;
    for (const FactLine& l : FactLines(f)) s += std::string(l.key) + ": " + l.value + "\n";
    return s;
}

// Hands the block straight to ReadExifFacts with no picture around it. The facts start at their
// defaults, so whatever the reader does not find stays empty or zero.
PictureFacts FromExif(const QByteArray& exif)
{
    PictureFacts f;
    ReadExifFacts(reinterpret_cast<const unsigned char*>(exif.constData()), static_cast<std::size_t>(exif.size()), f);
    return f;
}

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray ReadData(const char* name)
{
    QFile f(QStringLiteral(PELMORA_TESTDATA "/") + QLatin1StringView(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A little-endian TIFF header and one directory at offset 8 with the given
// 12-byte entries and next-directory offset, then `tail`.
QByteArray Tiff(const std::vector<std::vector<std::uint32_t>>& entries, std::uint32_t next, const QByteArray& tail = {})
{
    // The length is given because the header contains zero bytes, at which a plain C string would
    // end. Its last four bytes are the offset of the first directory, 8, right behind the header.
    QByteArray b("II*\0\x08\0\0\0", 8);
    // Low byte first, whatever the machine's own order: 0x010f is written as 0F 01.
    const auto u16 = [&](std::uint32_t v) { b.append(char(v & 0xFF)).append(char(v >> 8 & 0xFF)); };
    const auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    u16(static_cast<std::uint32_t>(entries.size()));
    // Tag, type, count, and value or offset: 2 + 2 + 4 + 4 bytes. Each entry must hold four
    // numbers, since they are indexed without a check.
    for (const auto& e : entries) u16(e[0]), u16(e[1]), u32(e[2]), u32(e[3]);
    u32(next);
    // The tail starts at 14 + 12 * entries: header 8, entry count 2, the entries, next offset 4.
    // With two entries that is offset 38, which is what an entry pointing into the tail has to
    // use.
    return b + tail;
}

// A 4x2 TIFF turned by its orientation, with the camera's facts in its
// first, EXIF and GPS directories, written by libtiff.
QByteArray CameraTiff()
{
#if defined(__SANITIZE_ADDRESS__)
    // libtiff 4.5 leaks a few bytes of its custom directories when it writes
    // them (this fixture); reading them, which is what is tested, does not.
    __lsan::ScopedDisabler libtiffWriterLeaks;
#endif
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("camera.tif"));
    TIFF* t = TIFFOpen(path.constData(), "w");
    // An empty result tells the calling test that the fixture could not be made.
    if (!t) return {};
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // This orientation swaps the sides, so the stored 4x2 is expected as 2x4.
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_RIGHTTOP);
    TIFFSetField(t, TIFFTAG_MAKE, "PELMORA");
    TIFFSetField(t, TIFFTAG_MODEL, "AMBER 1");
    // Zero offsets hold the places of the two pointers until their directories are written and the
    // real offsets are known.
    TIFFSetField(t, TIFFTAG_EXIFIFD, std::uint64_t{0});
    TIFFSetField(t, TIFFTAG_GPSIFD, std::uint64_t{0});
    // One row of 4 pixels with 3 samples of 8 bits each.
    unsigned char row[12] = {};
    for (int y = 0; y < 2; ++y) TIFFWriteScanline(t, row, static_cast<std::uint32_t>(y), 0);
    // The picture's directory has to be written out before the EXIF directory takes its place as
    // the current one in the handle.
    TIFFWriteDirectory(t);
    TIFFCreateEXIFDirectory(t);
    TIFFSetField(t, EXIFTAG_EXPOSURETIME, 1.0 / 250);
    TIFFSetField(t, EXIFTAG_FNUMBER, 2.8);
    TIFFSetField(t, EXIFTAG_FOCALLENGTH, 50.0);
    std::uint16_t iso[1] = {200};
    TIFFSetField(t, EXIFTAG_ISOSPEEDRATINGS, 1, iso);
    TIFFSetField(t, EXIFTAG_DATETIMEORIGINAL, "2024:05:01 12:34:56");
    TIFFSetField(t, EXIFTAG_LENSMODEL, "50mm F1.8");
    std::uint64_t exif = 0, gps = 0;
    // Writes the current directory and stores its file offset in exif, which goes into the first
    // directory below.
    TIFFWriteCustomDirectory(t, &exif);
    TIFFSetDirectory(t, 0);
    TIFFCreateGPSDirectory(t);
    TIFFSetField(t, GPSTAG_LATITUDEREF, "S");
    TIFFSetField(t, GPSTAG_LONGITUDEREF, "W");
    // The GPS fields take an array of doubles or of floats depending on the libtiff in use.
    // TIFFSetField is variadic and cannot check the pointer, so the field itself is asked for its
    // element size; 8 means double.
    const bool wide = TIFFFieldSetGetSize(TIFFFieldWithTag(t, GPSTAG_LATITUDE)) == 8;
    // Degrees, minutes and seconds: 35 + 40/60 + 52.32/3600 = 35.681200 and 139 + 46/60 +
    // 1.7616/3600 = 139.767156. The references S and W make both negative.
    const double lat[3] = {35, 40, 52.32}, lon[3] = {139, 46, 1.7616};
    const float latF[3] = {35, 40, 52.32f}, lonF[3] = {139, 46, 1.7616f};
    TIFFSetField(t, GPSTAG_LATITUDE, wide ? static_cast<const void*>(lat) : latF);
    TIFFSetField(t, GPSTAG_LONGITUDE, wide ? static_cast<const void*>(lon) : lonF);
    TIFFWriteCustomDirectory(t, &gps);
    // Back to the first directory, to replace the zero pointers with the real offsets and write it
    // again. Without this step nothing in the file would lead to the EXIF and GPS facts.
    TIFFSetDirectory(t, 0);
    TIFFSetField(t, TIFFTAG_EXIFIFD, exif);
    TIFFSetField(t, TIFFTAG_GPSIFD, gps);
    TIFFRewriteDirectory(t);
    // Closing flushes the file and must come before it is read back.
    TIFFClose(t);
    QFile f(dir.filePath("camera.tif"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(Metadata, CameraJpegGivesEveryLine)
{
    const PictureFacts f = ReadPictureFactsData(MakeJpeg(MakeExif({}), true), PicJpg);
    // The whole text is compared, so a line that is missing, extra or out of order fails as well.
    EXPECT_EQ(Lines(f), "format: JPEG\n"
                        "size: 16x8\n"
                        "depth: 8\n"
                        "colour: sRGB built-in\n"
                        "taken: 2024-05-01 12:34:56\n"
                        "camera: PELMORA AMBER 1\n"
                        "lens: 50mm F1.8\n"
                        "exposure: 1/250 s\n"
                        "aperture: f/2.8\n"
                        "iso: 200\n"
                        "focal: 50 mm\n"
                        "gps: 35.681200, 139.767156\n");
}

TEST(Metadata, SouthWestLongExposureAndTurnedPicture)
{
    ExifPlan s;
    s.latRef = 'S';
    s.lonRef = 'W';
    // Two seconds as the fraction 2/1, which must be shown as "2 s" and not as a fraction.
    s.exposure[0] = 2, s.exposure[1] = 1;
    // Orientation 6 is a quarter turn, so the 16x8 picture is reported as 8 wide and 16 high.
    s.orientation = 6;
    const PictureFacts f = ReadPictureFactsData(MakeJpeg(MakeExif(s), false), PicJpg);
    EXPECT_EQ(f.width, 8);
    EXPECT_EQ(f.height, 16);
    const std::string lines = Lines(f);
    EXPECT_NE(lines.find("exposure: 2 s\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("gps: -35.681200, -139.767156\n"), std::string::npos) << lines;
}

TEST(Metadata, ValueForms)
{
    // The facts are set by hand, so this covers the wording alone. A zero or an empty string means
    // unknown and leaves its line out. An exposure of 0.5 becomes 1/2, but 1/0.6 is about 1.67,
    // not near a whole number, so 0.6 stays decimal. A model that already begins with the make is
    // not given it twice.
    const struct {
        double exposure, aperture, focal;
        const char *make, *model;
        std::string expected;
    } cases[] = {
        {1.0 / 8000, 1.4, 4.2, "A", "B", "camera: A B\nexposure: 1/8000 s\naperture: f/1.4\nfocal: 4.2 mm\n"},
        {0.5, 8, 200, "Canon", "Canon EOS R5", "camera: Canon EOS R5\nexposure: 1/2 s\naperture: f/8\nfocal: 200 mm\n"},
        {0.6, 22, 35.5, "", "Model", "camera: Model\nexposure: 0.6 s\naperture: f/22\nfocal: 35.5 mm\n"},
        {2.5, 0, 0, "Make", "", "camera: Make\nexposure: 2.5 s\n"},
        {1.0 / 3, 0, 0, "", "", "exposure: 1/3 s\n"},
    };
    for (const auto& c : cases) {
        PictureFacts f;
        // The expected texts have no colour line, so the field must be empty whatever its default
        // is.
        f.colour.clear();
        f.exposure = c.exposure, f.aperture = c.aperture, f.focal = c.focal;
        f.make = c.make, f.model = c.model;
        EXPECT_EQ(Lines(f), c.expected);
    }
}

// TIFF keeps its facts in directories of its own, which libtiff reads.
TEST(Metadata, CameraTiff)
{
    const QByteArray tiff = CameraTiff();
    // Stops here when the fixture failed, so that this is not mistaken for a fault of the reader.
    ASSERT_FALSE(tiff.isEmpty());
    EXPECT_EQ(Lines(ReadPictureFactsData(tiff, PicTif)), "format: TIFF\n"
                                                          "size: 2x4\n"
                                                          "depth: 8\n"
                                                          "colour: sRGB built-in\n"
                                                          "taken: 2024-05-01 12:34:56\n"
                                                          "camera: PELMORA AMBER 1\n"
                                                          "lens: 50mm F1.8\n"
                                                          "exposure: 1/250 s\n"
                                                          "aperture: f/2.8\n"
                                                          "iso: 200\n"
                                                          "focal: 50 mm\n"
                                                          "gps: -35.681200, -139.767156\n");
}

// Each format's header facts: size as shown, depth, colour description.
TEST(Metadata, HeaderFactsOfEachFormat)
{
    // The expected text is complete: these samples must give their four header lines and no camera
    // lines. Depth is that of the file, as with the 12-bit TIFF and the 10-bit AVIF.
    const struct {
        const char* file;
        int type;
        const char* expected;
    } cases[] = {
        {"png/valid/basi0g01.png", PicPng, "format: PNG\nsize: 32x32\ndepth: 1\ncolour: sRGB built-in\n"},
        {"jpeg/valid/exif-orientation_Portrait_6.jpg", PicJpg, "format: JPEG\nsize: 1200x1800\ndepth: 8\ncolour: sRGB built-in\n"},
        {"tiff/valid/flower-minisblack-12.tif", PicTif, "format: TIFF\nsize: 73x43\ndepth: 12\ncolour: sRGB built-in\n"},
        {"gif/valid/animated_loop.gif", PicGif, "format: GIF\nsize: 100x100\ndepth: 8\ncolour: sRGB built-in\n"},
        {"bmp/good/pal1.bmp", PicBmp, "format: BMP\nsize: 127x64\ndepth: 1\ncolour: sRGB built-in\n"},
        {"webp/valid/icc.webp", PicWebp, "format: WebP\nsize: 32x32\ndepth: 8\ncolour: RGB built-in\n"},
        {"heif/valid/hlg75.avif", PicAvif, "format: AVIF\nsize: 16x8\ndepth: 10\ncolour: BT.2020, HLG\n"},
        {"heif/valid/nclx-p3.avif", PicAvif, "format: AVIF\nsize: 32x32\ndepth: 8\ncolour: P3, sRGB curve\n"},
        {"heif/valid/lossy.heic", PicHeic, "format: HEIC\nsize: 32x32\ndepth: 8\ncolour: sRGB built-in\n"},
        {"jxl/valid/deep16.jxl", PicJxl, "format: JPEG XL\nsize: 32x32\ndepth: 16\ncolour: sRGB\n"},
        {"jxl/valid/icc.jxl", PicJxl, "format: JPEG XL\nsize: 32x32\ndepth: 8\ncolour: RGB built-in\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QByteArray data = ReadData(c.file);
        // A sample that cannot be read ends the test, and the rows after it are not tried.
        ASSERT_FALSE(data.isEmpty());
        EXPECT_EQ(Lines(ReadPictureFactsData(data, c.type)), c.expected);
    }
}

TEST(Metadata, UnreadableFilesAreRefused)
{
    const QByteArray jpeg = MakeJpeg(MakeExif({}), true);
    const QByteArray png = ReadData("png/valid/basi0g01.png");
    // Empty data, foreign text, files cut short and bare signatures are all refused. So are sound
    // pictures given with the wrong type: a HEIC asked for as AVIF, and a PNG with PicNone.
    const struct {
        QByteArray data;
        int type;
    } cases[] = {
        {{}, PicJpg},          {"not a picture", PicJpg}, {jpeg.left(20), PicJpg},   {png.left(30), PicPng},
        {"not a picture", PicTif}, {"GIF8", PicGif},     {"BM", PicBmp},            {"RIFF\x10\0\0\0WEBP", PicWebp},
        {"not a picture", PicAvif}, {ReadData("heif/valid/lossy.heic"), PicAvif}, {"\xff\x0a", PicJxl},
        {png, PicNone},
    };
    for (const auto& c : cases) {
        // The data is binary, so the trace shows its first 16 bytes in hex.
        SCOPED_TRACE(c.data.left(16).toHex().toStdString());
        EXPECT_THROW(ReadPictureFactsData(c.data, c.type), PictureError);
    }
}

TEST(Metadata, FileNameAndSizeFromTheFile)
{
    EXPECT_THROW(ReadPictureFacts(PELMORA_TESTDATA "/png/valid/missing.png", PicPng), PictureError);
    // A folder opened as a picture must give the same kind of error as a missing file.
    EXPECT_THROW(ReadPictureFacts(PELMORA_TESTDATA "/png/valid", PicPng), PictureError);
    const PictureFacts f = ReadPictureFacts(PELMORA_TESTDATA "/png/valid/basi0g01.png", PicPng);
    // The name comes without its folders.
    EXPECT_EQ(f.file, "basi0g01.png");
    EXPECT_EQ(f.bytes, 217);
}

TEST(Metadata, TextIsCleaned)
{
    // Runs of white space become one space and the ends are trimmed. Control characters are
    // dropped, yet the printable rest of an escape sequence stays. Each byte of invalid UTF-8
    // becomes its own U+FFFD (EF BF BD), so the three surrogate bytes give three. The last row
    // needs its explicit length of 10 to carry the zero byte.
    const struct {
        std::string raw, clean;
    } cases[] = {
        {"Canon", "Canon"},
        {"  two\t\twords \n", "two words"},
        {"bell\a esc\x1b[31m del\x7f", "bell esc[31m del"},
        {"bad \xff\xfe byte", "bad \xEF\xBF\xBD\xEF\xBF\xBD byte"},
        {"cut \xE3\x81", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"C1 \xC2\x85 line sep \xE2\x80\xA8.", "C1 line sep ."},
        {"日本語", "日本語"},
        {std::string("nul\0inside", 10), "nulinside"},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanText(c.raw), c.clean) << c.raw;
    // Bounded, and never cut inside a character.
    EXPECT_EQ(CleanText(std::string(1000, 'x')).size(), 200u);
    // Each of these characters takes 3 bytes, so a limit of 7 leaves room for two of them, 6
    // bytes, and the third is dropped whole.
    EXPECT_EQ(CleanText("日本語", 7), "日本");
}

// Strings with control characters and invalid UTF-8 come out cleaned; a
// block cut anywhere gives the full block's facts or none of them.
TEST(Metadata, HostileExifStrings)
{
    ExifPlan s;
    s.make = "Ev\x01il\x1b]0;title\a";
    s.model = "M\xff\n2";
    s.taken = "0000:00:00 00:00:00";
    s.fnumber[1] = 0; // division by zero
    // Neither N nor S, so the sign of the latitude is unknown and the whole position must be left
    // out.
    s.latRef = 'X';
    const PictureFacts f = FromExif(MakeExif(s));
    EXPECT_EQ(f.make, "Evil]0;title");
    EXPECT_EQ(f.model, "M\xEF\xBF\xBD 2");
    EXPECT_TRUE(f.taken.empty());
    // Zero is the value for unknown, so the aperture with a zero denominator counts as not given.
    EXPECT_EQ(f.aperture, 0);
    EXPECT_FALSE(f.gps);

    const QByteArray full = MakeExif({});
    const PictureFacts whole = FromExif(full);
    // The full block must have a position, or there would be nothing to hold the cut ones against.
    ASSERT_TRUE(whole.gps);
    // Tries every length from empty to one byte short of the full block.
    for (int n = 0; n < full.size(); ++n) {
        SCOPED_TRACE(n);
        const PictureFacts part = FromExif(full.left(n));
        // A string is either missing or complete; a make that lost its last letters at the cut
        // would fail here.
        for (const auto& [got, want] : {std::pair{part.taken, whole.taken}, {part.make, whole.make},
                                        {part.model, whole.model}, {part.lens, whole.lens}})
            if (!got.empty()) {
                EXPECT_EQ(got, want);
            }
        // Zero means the number was not found. The ISO value is widened to double so that all
        // pairs in the list have one type.
        for (const auto& [got, want] : {std::pair{part.exposure, whole.exposure}, {part.aperture, whole.aperture},
                                        {part.focal, whole.focal}, {double(part.iso), double(whole.iso)}})
            if (got != 0) {
                EXPECT_EQ(got, want);
            }
        if (part.gps) {
            // Both coordinates are compared together, which catches a position with just one half
            // read properly.
            EXPECT_EQ(std::pair(part.latitude, part.longitude), std::pair(whole.latitude, whole.longitude));
        }
    }
}

// Directories that point at themselves or at each other, counts far past
// the data, offsets past the end: the reader ends and keeps what is sound.
TEST(Metadata, HostileExifDirectories)
{
    const std::uint32_t kAscii = 2, kLong = 4, kRational = 5;
    const QByteArray make("Maker\0", 6);
    // The only directory sits at offset 8, so a pointer or next offset of 8 leads back to it. The
    // value 0x0000414d is stored as the bytes "MA" and two zeros, a text short enough to sit in
    // the entry itself. 0x40000000 rationals of 8 bytes are 2^33 bytes, a size that wraps to 0 in
    // 32 bits. The 4000 entries make 48014 bytes, so the cut at 65000 below removes nothing.
    const struct {
        const char* name;
        QByteArray tiff;
    } cases[] = {
        {"next points at itself", Tiff({{0x010f, kAscii, 4, 0x0000414d}}, 8)},
        {"EXIF directory is IFD 0", Tiff({{0x8769, kLong, 1, 8}}, 0)},
        {"GPS directory is IFD 0", Tiff({{0x8825, kLong, 1, 8}, {0x0002, kRational, 3, 8}}, 8)},
        {"huge count", Tiff({{0x010f, kAscii, 0xFFFFFFFF, 26}, {0x829a, kRational, 0x40000000, 26}}, 0, make)},
        {"offsets past the end", Tiff({{0x010f, kAscii, 6, 0x7FFFFFF0}, {0x8769, kLong, 1, 0xFFFFFFF0}}, 0xFFFFFF00)},
        {"many entries", Tiff(std::vector<std::vector<std::uint32_t>>(4000, {0x010f, kAscii, 4, 0x0000414d}), 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Returning at all is part of the check, since a reader that followed the loops would
        // never come back.
        const PictureFacts f = FromExif(c.tiff);
        EXPECT_EQ(f.exposure, 0);
        EXPECT_FALSE(f.gps);
        // The bound is the default limit of CleanText, and repeated or oversized entries must not
        // push the make past it.
        EXPECT_LE(f.make.size(), 200u);
        // The same inside a JPEG.
        EXPECT_NO_THROW(ReadPictureFactsData(MakeJpeg(QByteArray("Exif\0\0", 6) + c.tiff.left(65000), false), PicJpg));
    }
}
