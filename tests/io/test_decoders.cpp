// The decoders on their libraries: what only they do. Files that are not
// plain files, files padded far past their picture data, progressive JPEGs
// with endless scans, embedded colour profiles, TIFF sample types beyond
// 8 bits, TIFF tiles, the first frame of a GIF, progress and cancellation.
#include <QBuffer>
#include <QColorSpace>
#include <QMimeData>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gif_lib.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <tiffio.h>
#include <unistd.h>

#include "Formats.h"
#include "PictureIO.h"
#include "TestSupport.h"

namespace {

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

std::string Refusal(const QString& path, int type, std::int64_t* ms = nullptr)
{
    QElapsedTimer t;
    t.start();
    std::string what;
    try {
        CnvToBmp(path, type);
    } catch (const PictureError& e) {
        what = e.what();
    }
    if (ms) *ms = t.elapsed();
    return what;
}

// A JPEG written with libjpeg: RGB (3 components) or CMYK (4), optionally
// progressive, with an ICC profile and an Adobe marker as asked.
QByteArray Jpeg(int w, int h, int components, const std::function<unsigned char(int, int, int)>& sample,
                bool progressive = false, const QByteArray& icc = {})
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = components;
    c.in_color_space = components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    if (!icc.isEmpty())
        jpeg_write_icc_profile(&c, reinterpret_cast<const JOCTET*>(icc.constData()), static_cast<unsigned>(icc.size()));
    std::vector<unsigned char> row(static_cast<std::size_t>(w) * components);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < components; ++k) row[static_cast<std::size_t>(x) * components + k] = sample(x, y, k);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray bytes(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
    std::free(out);
    return bytes;
}

unsigned char Noise(int x, int y, int k) { return static_cast<unsigned char>((x * 37 + y * 91 + k * 53 + x * y) % 251); }

// A TIFF written with libtiff, one strip, contiguous samples.
struct TiffLayout {
    TiffLayout(int w_ = 4, int h_ = 2, int spp_ = 1, int bps_ = 8, int format_ = SAMPLEFORMAT_UINT,
             int photometric_ = PHOTOMETRIC_MINISBLACK, int orientation_ = ORIENTATION_TOPLEFT,
             std::vector<double> smin_ = {})
        : w(w_), h(h_), spp(spp_), bps(bps_), format(format_), photometric(photometric_), orientation(orientation_),
          smin(std::move(smin_))
    {
    }
    int w, h, spp, bps, format, photometric, orientation;
    std::vector<double> smin; // SMin and SMax when set
    QByteArray icc;
    int rowsPerStrip = 0; // 0: one strip
};

QByteArray Tiff(const TiffLayout& s, const QByteArray& data, const QString& path)
{
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.spp);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bps);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, s.format);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, s.orientation);
    const int rows = s.rowsPerStrip > 0 ? s.rowsPerStrip : s.h;
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
    if (s.smin.size() == 2) {
        TIFFSetField(t, TIFFTAG_SMINSAMPLEVALUE, s.smin[0]);
        TIFFSetField(t, TIFFTAG_SMAXSAMPLEVALUE, s.smin[1]);
    }
    if (!s.icc.isEmpty()) TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(s.icc.size()), s.icc.constData());
    const qsizetype stripBytes = data.size() / s.h * rows;
    for (qsizetype at = 0, n = 0; at < data.size(); at += stripBytes, ++n)
        TIFFWriteEncodedStrip(t, static_cast<tstrip_t>(n), const_cast<char*>(data.constData()) + at,
                              std::min(stripBytes, data.size() - at));
    TIFFClose(t);
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

template <typename T> QByteArray Raw(std::initializer_list<T> values)
{
    QByteArray b;
    for (T v : values) b.append(reinterpret_cast<const char*>(&v), sizeof v);
    return b;
}

QByteArray SaveProfile(cmsHPROFILE p)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    cmsSaveProfileToMem(p, bytes.data(), &size);
    cmsCloseProfile(p);
    return bytes;
}

QByteArray RgbProfile(double rx, double ry, double gx, double gy, double bx, double by, double gamma, double wx,
                      double wy)
{
    const cmsCIExyY white{wx, wy, 1.0};
    const cmsCIExyYTRIPLE primaries{{rx, ry, 1.0}, {gx, gy, 1.0}, {bx, by, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return SaveProfile(p);
}

QByteArray AdobeRgb() { return RgbProfile(0.64, 0.33, 0.21, 0.71, 0.15, 0.06, 563.0 / 256, 0.3127, 0.3290); }
QByteArray ProPhoto() { return RgbProfile(0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001, 1.8, 0.3457, 0.3585); }
QByteArray Srgb() { return SaveProfile(cmsCreate_sRGBProfile()); }

// A small CMYK printer profile: a table from ink to Lab that darkens with
// every ink and tints by the coloured ones.
QByteArray CmykProfile()
{
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(p, 2.1);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, cmsSigCmykData);
    cmsSetPCS(p, cmsSigLabData);
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 5, 4, 3, nullptr);
    cmsStageSampleCLut16bit(
        clut,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> cmsInt32Number {
            const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
            cmsCIELab lab{100.0 * (1 - 0.7 * k) * (1 - 0.3 * (c + m + y) / 3), 60 * (m - c * 0.5), 60 * (y - m * 0.5)};
            cmsFloat2LabEncoded(out, &lab);
            return TRUE;
        },
        nullptr, 0);
    cmsPipelineInsertStage(lut, cmsAT_BEGIN, clut);
    cmsWriteTag(p, cmsSigAToB0Tag, lut);
    cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(lut);
    return SaveProfile(p);
}

// What lcms2 makes of BGR (or CMYK) pixels under a profile.
Bitmap24 Convert(const QByteArray& icc, cmsUInt32Number inFormat, const std::vector<unsigned char>& pixels, int w, int h)
{
    cmsHPROFILE in = cmsOpenProfileFromMem(icc.constData(), static_cast<cmsUInt32Number>(icc.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(in, inFormat, srgb, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
    Bitmap24 out(w, h);
    cmsDoTransform(t, pixels.data(), out.Bits(), static_cast<cmsUInt32Number>(w * h));
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(srgb);
    return out;
}

std::vector<unsigned char> Bytes(const Bitmap24& b) { return {b.Bits(), b.Bits() + b.ByteSize()}; }

class Counter : public Progress {
public:
    explicit Counter(int stopAfter = -1) : stopAfter_(stopAfter) {}
    bool Step(std::int64_t done, std::int64_t total) override
    {
        ++calls;
        if (total > 0 && (done > total || done < last)) ordered = false;
        if (total > 0) last = done;
        return stopAfter_ < 0 || calls <= stopAfter_;
    }
    int calls = 0;
    std::int64_t last = 0;
    bool ordered = true;

private:
    int stopAfter_;
};

} // namespace

// Only a plain file is read; anything else is refused at once, and a FIFO
// without a writer does not block the caller.
TEST(Decoders, OnlyPlainFilesAreRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath("fifo.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString sock = dir.filePath("socket.jpg");
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, QFile::encodeName(sock).constData(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const QString device = dir.filePath("null.tif");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), device));
    const QString folder = dir.filePath("folder.gif");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.gif"));
    for (const QString& path : {fifo, sock, device, folder}) {
        SCOPED_TRACE(path.toStdString());
        std::int64_t ms = 0;
        const std::string what = Refusal(path, OpenPictureType(path), &ms);
        EXPECT_NE(what.find("通常のファイルではありません"), std::string::npos) << what;
        EXPECT_NE(what.find(QFileInfo(path).fileName().toStdString()), std::string::npos) << what;
        EXPECT_LT(ms, 2000);
    }
    ::close(s);
}

// Data far past what the picture needs is not read to its end: a JPEG
// whose end marker follows an 8 GB gap opens in moments; a PNG with a
// 2 GB chunk before its rows is refused and one after them ignored. Files
// cut short are still refused.
TEST(Decoders, LongFilesStopEarly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr qint64 kGap = 8LL << 30;
    auto sparse = [&](const char* name, const QByteArray& head, qint64 gap, const QByteArray& tail) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(head);
        if (!f.resize(head.size() + gap)) return QString(); // no sparse files here
        f.seek(head.size() + gap);
        f.write(tail);
        return path;
    };
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        const QByteArray jpeg = Jpeg(64, 48, 3, Noise, progressive);
        const QString whole = dir.filePath("whole.jpg");
        WriteAll(whole, jpeg);
        const Bitmap24 expected = CnvToBmp(whole, PicJpg);
        const QString padded = sparse("padded.jpg", jpeg.left(jpeg.size() - 2), kGap, jpeg.right(2));
        if (padded.isEmpty()) GTEST_SKIP() << "no sparse files on this file system";
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(CnvToBmp(padded, PicJpg), expected);
        EXPECT_LT(t.elapsed(), 5000);
        // Missing its end marker, the file is cut short.
        const QString cut = dir.filePath("cut.jpg");
        WriteAll(cut, jpeg.left(jpeg.size() - 2));
        EXPECT_NE(Refusal(cut, PicJpg).find("途中で切れています"), std::string::npos);
    }

    const QByteArray png = [&] {
        SavePicture(Gradient(40, 30), dir.filePath("g.png"), PicPng);
        QFile f(dir.filePath("g.png"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const qsizetype idat = png.indexOf("IDAT") - 4;
    const qsizetype iend = png.indexOf("IEND") - 4;
    ASSERT_GT(idat, 8);
    // An unknown ancillary chunk "huGe" of 2 GB - 1 (CRC not reached).
    const QByteArray chunkHead = QByteArray::fromHex("7fffffff") + "huGe";
    QElapsedTimer t;
    t.start();
    const QString before = sparse("before.png", png.left(idat) + chunkHead, 0x7fffffff, png.mid(idat));
    EXPECT_NE(Refusal(before, PicPng).find("余分なデータ"), std::string::npos);
    const QString after = sparse("after.png", png.left(iend) + chunkHead, 0x7fffffff, png.mid(iend));
    EXPECT_EQ(CnvToBmp(after, PicPng), Gradient(40, 30));
    EXPECT_LT(t.elapsed(), 5000);
}

// Scans that never end: refused by their count and by the work they cost,
// long before they are all read.
TEST(Decoders, ScanBombRefusedQuickly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& [w, h] : {std::pair{64, 64}, {1024, 768}}) {
        const QByteArray jpeg = Jpeg(w, h, 3, Noise, true);
        // The header of the last scan again and again, without data, before the end marker.
        const qsizetype lastSos = jpeg.lastIndexOf(QByteArray::fromHex("ffda"));
        const int length = (static_cast<unsigned char>(jpeg[lastSos + 2]) << 8) | static_cast<unsigned char>(jpeg[lastSos + 3]);
        const QByteArray scan = jpeg.mid(lastSos, 2 + length);
        QByteArray bomb = jpeg.left(jpeg.size() - 2);
        for (int i = 0; i < 20000; ++i) bomb += scan;
        bomb += jpeg.right(2);
        const QString path = dir.filePath("bomb.jpg");
        WriteAll(path, bomb);
        std::int64_t ms = 0;
        const std::string what = Refusal(path, PicJpg, &ms);
        EXPECT_NE(what.find("スキャンが多すぎます"), std::string::npos) << what;
        // Under a second, or on a slow machine (an emulator) a few decodes of the real file.
        const QString real = dir.filePath("real.jpg");
        WriteAll(real, jpeg);
        QElapsedTimer t;
        t.start();
        CnvToBmp(real, PicJpg);
        EXPECT_LT(ms, std::max<std::int64_t>(1000, 4 * t.elapsed())) << w << "x" << h;
    }
}

// Embedded profiles are converted to sRGB as lcms2 converts them; an sRGB
// profile changes nothing.
TEST(Decoders, ColourProfiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int w = 37, h = 21;
    const Bitmap24 source = Gradient(w, h);
    const QImage image = ImageFromBitmap(source);

    auto decodePng = [&](const QByteArray& icc) {
        QImage copy = image;
        if (!icc.isEmpty()) copy.setColorSpace(QColorSpace::fromIccProfile(icc));
        const QString path = dir.filePath("p.png");
        EXPECT_TRUE(copy.save(path, "png"));
        return CnvToBmp(path, PicPng);
    };
    auto rgb = [&](int x, int y, int k) { return source.ScanLine(y)[3 * x + 2 - k]; };
    auto decodeJpeg = [&](const QByteArray& icc) {
        WriteAll(dir.filePath("p.jpg"), Jpeg(w, h, 3, rgb, false, icc));
        return CnvToBmp(dir.filePath("p.jpg"), PicJpg);
    };
    auto decodeTiff = [&](const QByteArray& icc) {
        TiffLayout layout;
        layout.w = w, layout.h = h, layout.spp = 3, layout.photometric = PHOTOMETRIC_RGB, layout.icc = icc;
        QByteArray data;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k) data.append(static_cast<char>(rgb(x, y, k)));
        Tiff(layout, data, dir.filePath("p.tif"));
        return CnvToBmp(dir.filePath("p.tif"), PicTif);
    };
    const std::pair<const char*, std::function<Bitmap24(const QByteArray&)>> decoders[] = {
        {"png", decodePng}, {"jpeg", decodeJpeg}, {"tiff", decodeTiff}};
    for (const auto& [name, decode] : decoders) {
        SCOPED_TRACE(name);
        const Bitmap24 plain = decode({});
        EXPECT_EQ(decode(Srgb()), plain);
        for (const QByteArray& icc : {AdobeRgb(), ProPhoto()}) {
            const Bitmap24 got = decode(icc);
            EXPECT_LE(MaxDiff(got, Convert(icc, TYPE_BGR_8, Bytes(plain), w, h)), 1);
            EXPECT_GT(MaxDiff(got, plain), 5); // the profile did change the colours
        }
    }

    // The clipboard's encoded pictures the same as files.
    {
        QImage copy = image;
        copy.setColorSpace(QColorSpace::fromIccProfile(AdobeRgb()));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(copy.save(&buffer, "png"));
        QMimeData mime;
        mime.setData(QStringLiteral("image/png"), png);
        EXPECT_EQ(BitmapFromMimeData(mime), decodePng(AdobeRgb()));
    }

    // CMYK JPEG with a printer profile, against lcms2 on the decoded inks.
    const QByteArray cmykIcc = CmykProfile();
    ASSERT_FALSE(cmykIcc.isEmpty());
    const QByteArray cmyk = Jpeg(w, h, 4, Noise, false, cmykIcc);
    WriteAll(dir.filePath("c.jpg"), cmyk);
    const Bitmap24 got = CnvToBmp(dir.filePath("c.jpg"), PicJpg);
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(cmyk.constData()), static_cast<unsigned long>(cmyk.size()));
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    std::vector<unsigned char> inks(static_cast<std::size_t>(w) * h * 4);
    while (d.output_scanline < d.output_height) {
        JSAMPROW r = inks.data() + std::size_t{d.output_scanline} * w * 4;
        jpeg_read_scanlines(&d, &r, 1);
    }
    const bool inverted = d.saw_Adobe_marker;
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    EXPECT_LE(MaxDiff(got, Convert(cmykIcc, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, inks, w, h)), 1);
}

// Samples of other depths and types are scaled to 8 bits: integers over
// their full range, floats over SMin..SMax, else 0..1 when they lie in it,
// else their own minimum..maximum. Orientation turns the picture upright.
TEST(Decoders, TiffSampleScaling)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char* name;
        TiffLayout layout;
        QByteArray data;
        std::vector<int> grey; // expected, row by row
    } cases[] = {
        {"12-bit", {4, 1, 1, 12}, QByteArray::fromHex("000fff8007ff"), {0, 255, 128, 127}},
        {"32-bit", {4, 1, 1, 32}, Raw<std::uint32_t>({0, 0xffffffffu, 0x80000000u, 0x01000000u}), {0, 255, 128, 1}},
        {"signed 16-bit", {4, 1, 1, 16, SAMPLEFORMAT_INT}, Raw<std::int16_t>({-32768, 32767, 0, -1}), {0, 255, 128, 127}},
        {"float 0..1", {4, 1, 1, 32, SAMPLEFORMAT_IEEEFP}, Raw<float>({0.f, 1.f, 0.5f, 2e-3f}), {0, 255, 128, 1}},
        {"float range", {4, 1, 1, 32, SAMPLEFORMAT_IEEEFP}, Raw<float>({-10.f, 10.f, 0.f, 5.f}), {0, 255, 128, 191}},
        {"float SMin/SMax",
         {4, 1, 1, 64, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_MINISBLACK, ORIENTATION_TOPLEFT, {0.0, 100.0}},
         Raw<double>({0.0, 100.0, 50.0, 200.0}),
         {0, 255, 128, 255}},
        {"min-is-white 10-bit", {4, 1, 1, 10, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISWHITE}, QByteArray::fromHex("003ff80000"),
         {255, 0, 127, 255}},
        {"float NaN", {2, 1, 1, 32, SAMPLEFORMAT_IEEEFP}, Raw<float>({std::nanf(""), 1.f}), {0, 255}},
        // Orientation 6: the stored 2x3 picture stands upright as 3x2.
        {"turned", {2, 3, 1, 8, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, ORIENTATION_RIGHTTOP},
         QByteArray::fromHex("0a0b141528"  "29"), {40, 20, 10, 41, 21, 11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("s.tif");
        Tiff(c.layout, c.data, path);
        const LoadResult r = Load(path, PicTif);
        ASSERT_TRUE(r.ok) << r.error;
        const int w = r.bmp.Width();
        ASSERT_EQ(std::size_t(w) * r.bmp.Height(), c.grey.size());
        for (std::size_t i = 0; i < c.grey.size(); ++i) {
            const unsigned char* p = r.bmp.ScanLine(int(i) / w) + 3 * (int(i) % w);
            EXPECT_EQ(p[0], c.grey[i]) << "pixel " << i;
            EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);
        }
    }
}

// Tiles larger than a small picture are usual (writers have fixed tile
// sizes); tiles far beyond it drive buffers the picture does not need.
TEST(Decoders, TiffTiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int w = 20, h = 10;
    for (const auto& [tile, opens] : {std::pair{256u, true}, {1024u, true}, {2048u, false}}) {
        SCOPED_TRACE(tile);
        const QString path = dir.filePath("t.tif");
        TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16u);
        TIFFSetField(t, TIFFTAG_TILELENGTH, tile);
        std::vector<unsigned char> block(16 * std::size_t{tile});
        for (int x0 = 0; x0 < w; x0 += 16) {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < 16; ++x) block[std::size_t(y) * 16 + x] = static_cast<unsigned char>(10 * y + x0 + x);
            TIFFWriteEncodedTile(t, TIFFComputeTile(t, x0, 0, 0, 0), block.data(), tmsize_t(block.size()));
        }
        TIFFClose(t);
        const LoadResult r = Load(path, PicTif);
        if (!opens) {
            EXPECT_FALSE(r.ok);
            EXPECT_NE(r.error.find("タイル"), std::string::npos) << r.error;
            continue;
        }
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.bmp.ScanLine(9)[3 * 19], 10 * 9 + 19);
    }
}

// A GIF shows its first frame on its logical screen, as it always has: the
// rest of the screen in the background colour, white where the frame has a
// transparent colour, and a screen side of 0 taken from the frame.
TEST(Decoders, GifFirstFrame)
{
    struct Frame {
        int screenW, screenH, left, top, w, h;
        int transparent; // -1: none
        std::array<int, 4> indices; // fixed arrays: GCC 12 at -O3 warns on vectors in a table of cases
    };
    const auto gif = [](const Frame& f) {
        QByteArray out;
        int error = 0;
        GifFileType* g = EGifOpen(&out, [](GifFileType* file, const GifByteType* data, int n) {
            static_cast<QByteArray*>(file->UserData)->append(reinterpret_cast<const char*>(data), n);
            return n;
        }, &error);
        // 0 black, 1 red, 2 green, 3 blue; the background is green.
        const GifColorType colours[] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
        ColorMapObject* map = GifMakeMapObject(4, colours);
        EGifSetGifVersion(g, true);
        EGifPutScreenDesc(g, f.screenW, f.screenH, 2, 2, map);
        if (f.transparent >= 0) {
            GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, f.transparent};
            GifByteType ext[4];
            EGifGCBToExtension(&gcb, ext);
            EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        }
        EGifPutImageDesc(g, f.left, f.top, f.w, f.h, false, nullptr);
        std::vector<GifPixelType> row(std::size_t(f.w));
        for (int y = 0; y < f.h; ++y) {
            for (int x = 0; x < f.w; ++x) row[std::size_t(x)] = GifPixelType(f.indices[std::size_t(y * f.w + x)]);
            EGifPutLine(g, row.data(), f.w);
        }
        EGifCloseFile(g, &error);
        GifFreeMapObject(map);
        return out;
    };
    constexpr int K = 0x000000, R = 0xff0000, G = 0x00ff00, B = 0x0000ff, W = 0xffffff;
    const struct {
        const char* name;
        Frame frame;
        int w, h;
        std::array<int, 6> rgb;
    } cases[] = {
        {"frame inside", {3, 2, 1, 0, 2, 2, -1, {1, 3, 0, 1}}, 3, 2, {G, R, B, G, K, R}},
        {"transparent", {3, 2, 1, 0, 2, 2, 1, {1, 3, 0, 1}}, 3, 2, {W, W, B, W, K, W}},
        {"zero screen side", {3, 0, 0, 1, 2, 1, -1, {3, 1}}, 3, 2, {G, G, G, B, R, G}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = gif(c.frame);
        const Bitmap24 b = DecodePictureData(bytes, PicGif);
        ASSERT_EQ(b.Width(), c.w);
        ASSERT_EQ(b.Height(), c.h);
        for (int i = 0; i < c.w * c.h; ++i) {
            const unsigned char* p = b.ScanLine(i / c.w) + 3 * (i % c.w);
            EXPECT_EQ(p[2] << 16 | p[1] << 8 | p[0], c.rgb[std::size_t(i)]) << "pixel " << i;
        }
        // Cut within the frame's data: refused, not shown in part.
        try {
            DecodePictureData(bytes.left(bytes.size() - 3), PicGif);
            ADD_FAILURE() << "cut short, opened";
        } catch (const PictureError& e) {
            EXPECT_NE(std::string(e.what()).find("途中で切れています"), std::string::npos) << e.what();
        }
    }
}

// Every decoder reports its rows (TIFF by strips, here small ones) (and a progressive JPEG its scans) in
// order, and stops with PictureCancelled when asked to, changing nothing.
TEST(Decoders, ProgressAndCancel)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Bitmap24 picture = Gradient(300, 700);
    SavePicture(picture, dir.filePath("p.png"), PicPng);
    SavePicture(picture, dir.filePath("p.gif"), PicGif);
    TiffLayout layout(300, 700, 3, 8, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB);
    layout.rowsPerStrip = 16;
    Tiff(layout, QByteArray(300 * 700 * 3, '\x40'), dir.filePath("p.tif"));
    WriteAll(dir.filePath("p.jpg"), Jpeg(300, 700, 3, Noise));
    WriteAll(dir.filePath("q.jpg"), Jpeg(300, 700, 3, Noise, true));
    for (const char* name : {"p.png", "p.gif", "p.tif", "p.jpg", "q.jpg"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(name);
        Counter counter;
        const Bitmap24 plain = CnvToBmp(path, OpenPictureType(path));
        EXPECT_EQ(CnvToBmp(path, OpenPictureType(path), &counter), plain);
        EXPECT_GE(counter.calls, 3);
        EXPECT_TRUE(counter.ordered);
        Counter stop(1);
        EXPECT_THROW(CnvToBmp(path, OpenPictureType(path), &stop), PictureCancelled);
        EXPECT_EQ(stop.calls, 2);
    }
}
