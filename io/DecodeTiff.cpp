// TIFF through libtiff, first directory only.
//
// Pictures of 1, 2, 4, 8 or 16-bit unsigned samples go through libtiff's own
// RGBA reading (palettes, YCbCr, JPEG, LogLuv, CMYK and the rest), so they
// come out exactly as libtiff reads them. Grey, RGB and CMYK pictures of other
// sample types go through our own scaling to 8 bits:
//  - unsigned integers of N bits: v / (2^N - 1), the full range, as libtiff
//    does for 16 bits;
//  - signed integers: shifted by 2^(N-1) onto the same full range;
//  - floating point: the file's SMinSampleValue..SMaxSampleValue when it has
//    them; otherwise 0..1, the usual range of float pictures, when every
//    sample lies in it; otherwise the picture's own minimum..maximum.
// Values are rounded to the nearest 8-bit level.
#include <tiffio.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "DecodeInternal.h"

namespace decode {
namespace {

struct Handle {
    QIODevice* device = nullptr;
    std::string message;
    bool hitEnd = false; // libtiff wanted bytes past the end of the file
};

tmsize_t ReadProc(thandle_t user, void* buf, tmsize_t size)
{
    auto* h = static_cast<Handle*>(user);
    const qint64 n = h->device->read(static_cast<char*>(buf), size);
    if (n < size) h->hitEnd = true;
    return static_cast<tmsize_t>(n);
}
tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }
toff_t SeekProc(thandle_t h, toff_t off, int whence)
{
    QIODevice* d = static_cast<Handle*>(h)->device;
    qint64 pos = static_cast<qint64>(off);
    if (whence == SEEK_CUR) pos += d->pos();
    else if (whence == SEEK_END) pos += d->size();
    if (pos < 0 || !d->seek(pos)) return static_cast<toff_t>(-1);
    return static_cast<toff_t>(pos);
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<toff_t>(static_cast<Handle*>(h)->device->size()); }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// libtiff also reports errors it recovers from; the last one before a
// failure is the one that explains it.
int ErrorProc(TIFF*, void* user, const char* module, const char* fmt, va_list ap)
{
    auto* h = static_cast<Handle*>(user);
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    try {
        h->message = (module && *module ? std::string(module) + ": " : std::string()) + text;
    } catch (...) {
    }
    return 1;
}
int WarningProc(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct Tiff {
    TIFF* tif = nullptr;
    ~Tiff()
    {
        if (tif) TIFFClose(tif);
    }
};

template <typename T> T Field(TIFF* tif, ttag_t tag, T fallback)
{
    T v{};
    return TIFFGetFieldDefaulted(tif, tag, &v) ? v : fallback;
}

// libtiff's RGBA reading, band by band of strips or tiles; as its
// TIFFReadRGBAImage, it goes on over damaged strips. False when libtiff has
// no way to read the picture.
bool ReadRgba(const Input& in, TIFF* tif, Handle& handle, Placer& placer, const ColorTransform& color, int w, int h)
{
    char emsg[1024] = {};
    TIFFRGBAImage img{};
    if (!TIFFRGBAImageBegin(&img, tif, 0, emsg)) {
        handle.message = emsg;
        return false;
    }
    struct End {
        TIFFRGBAImage* i;
        ~End() { TIFFRGBAImageEnd(i); }
    } end{&img};
    img.req_orientation = img.orientation; // rows as stored; the placer turns them
    std::uint32_t band = 0;
    if (TIFFIsTiled(tif)) TIFFGetField(tif, TIFFTAG_TILELENGTH, &band);
    else band = Field<std::uint32_t>(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(h));
    band = std::max<std::uint32_t>(std::min<std::uint32_t>(band, static_cast<std::uint32_t>(h)), std::min(h, 64));
    std::vector<std::uint32_t> rgba;
    std::vector<unsigned char> row(static_cast<std::size_t>(w) * 3);
    try {
        rgba.resize(static_cast<std::size_t>(w) * band);
    } catch (const std::bad_alloc&) {
        FailOutOfMemory(w, h);
    }
    for (int y0 = 0; y0 < h; y0 += static_cast<int>(band)) {
        const int rows = std::min(static_cast<int>(band), h - y0);
        img.row_offset = y0;
        img.col_offset = 0;
        if (!TIFFRGBAImageGet(&img, rgba.data(), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(rows)))
            FailUnreadable(in, handle.message);
        // Rows come in stored order (asked for above), alpha premultiplied.
        for (int r = 0; r < rows; ++r) {
            const std::uint32_t* src = rgba.data() + static_cast<std::size_t>(r) * w;
            for (int x = 0; x < w; ++x) {
                const std::uint32_t p = src[x];
                const unsigned a = TIFFGetA(p);
                row[3 * x + 0] = static_cast<unsigned char>(TIFFGetB(p) + 255 - a);
                row[3 * x + 1] = static_cast<unsigned char>(TIFFGetG(p) + 255 - a);
                row[3 * x + 2] = static_cast<unsigned char>(TIFFGetR(p) + 255 - a);
            }
            color.ApplyBgr(row.data(), w);
            placer.Put(y0 + r, row.data());
        }
        if (handle.hitEnd) FailCutShort(in);
        placer.RowsDone(y0 + rows);
        if (!StepOk(in.progress, y0 + rows, h)) throw PictureCancelled();
    }
    return true;
}

// Samples of any depth and type, one plane's band at a time.
class DeepReader {
public:
    DeepReader(const Input& in, TIFF* tif, Handle& handle, int w, int h)
        : in_(in), tif_(tif), handle_(handle), w_(w), h_(h)
    {
        bps_ = Field<std::uint16_t>(tif, TIFFTAG_BITSPERSAMPLE, 1);
        spp_ = Field<std::uint16_t>(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        format_ = Field<std::uint16_t>(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
        planar_ = Field<std::uint16_t>(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == PLANARCONFIG_SEPARATE;
        tiled_ = TIFFIsTiled(tif) != 0;
        if (tiled_) {
            TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileW_);
            TIFFGetField(tif, TIFFTAG_TILELENGTH, &band_);
        } else {
            band_ = Field<std::uint32_t>(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(h));
        }
        band_ = std::min<std::uint32_t>(std::max<std::uint32_t>(band_, 1), static_cast<std::uint32_t>(h));
    }

    bool Supported() const
    {
        const bool intOk = (format_ == SAMPLEFORMAT_UINT || format_ == SAMPLEFORMAT_INT) && bps_ >= 1 && bps_ <= 32;
        const bool floatOk = format_ == SAMPLEFORMAT_IEEEFP && (bps_ == 32 || bps_ == 64);
        return (intOk || floatOk) && spp_ >= 1 && spp_ <= 16 && (!tiled_ || (tileW_ > 0 && tileW_ % 16 == 0));
    }
    bool IsFloat() const { return format_ == SAMPLEFORMAT_IEEEFP; }
    int Samples() const { return spp_; }

    // Calls fn(y, values) for every row: spp_ doubles a pixel, raw numbers.
    template <typename Fn> void ForEachRow(Fn&& fn)
    {
        const int planes = planar_ ? spp_ : 1;
        const int perPlane = planar_ ? 1 : spp_;
        const std::size_t rowBytes = (static_cast<std::size_t>(w_) * perPlane * bps_ + 7) / 8;
        std::vector<std::vector<unsigned char>> bands(static_cast<std::size_t>(planes));
        std::vector<unsigned char> block;
        std::vector<double> values(static_cast<std::size_t>(w_) * spp_);
        try {
            for (auto& b : bands) b.resize(rowBytes * band_);
            block.resize(static_cast<std::size_t>(tiled_ ? TIFFTileSize64(tif_) : TIFFStripSize64(tif_)));
        } catch (const std::bad_alloc&) {
            FailOutOfMemory(w_, h_);
        }
        for (std::uint32_t y0 = 0; y0 < static_cast<std::uint32_t>(h_); y0 += band_) {
            const std::uint32_t rows = std::min<std::uint32_t>(band_, static_cast<std::uint32_t>(h_) - y0);
            for (int p = 0; p < planes; ++p) ReadBand(y0, rows, p, perPlane, rowBytes, bands[p], block);
            for (std::uint32_t r = 0; r < rows; ++r) {
                for (int p = 0; p < planes; ++p)
                    Unpack(bands[p].data() + r * rowBytes, perPlane, planar_ ? p : 0, values.data());
                fn(static_cast<int>(y0 + r), values.data());
            }
            if (!StepOk(in_.progress, y0 + rows, h_)) throw PictureCancelled();
        }
    }

private:
    void ReadBand(std::uint32_t y0, std::uint32_t rows, int plane, int perPlane, std::size_t rowBytes,
                  std::vector<unsigned char>& band, std::vector<unsigned char>& block)
    {
        if (!tiled_) {
            const tmsize_t want = static_cast<tmsize_t>(rowBytes * rows);
            const tstrip_t strip = TIFFComputeStrip(tif_, y0, static_cast<tsample_t>(plane));
            if (TIFFReadEncodedStrip(tif_, strip, block.data(), want) < want) FailUnreadable(in_, handle_.message);
            std::memcpy(band.data(), block.data(), static_cast<std::size_t>(want));
            return;
        }
        const std::size_t tileRowBytes = (static_cast<std::size_t>(tileW_) * perPlane * bps_) / 8;
        for (std::uint32_t x0 = 0; x0 < static_cast<std::uint32_t>(w_); x0 += tileW_) {
            const ttile_t tile = TIFFComputeTile(tif_, x0, y0, 0, static_cast<tsample_t>(plane));
            if (TIFFReadEncodedTile(tif_, tile, block.data(), static_cast<tmsize_t>(block.size())) < 0)
                FailUnreadable(in_, handle_.message);
            const std::size_t offset = x0 / tileW_ * tileRowBytes;
            const std::size_t n = std::min(tileRowBytes, rowBytes - offset);
            for (std::uint32_t r = 0; r < rows; ++r)
                std::memcpy(band.data() + r * rowBytes + offset, block.data() + r * tileRowBytes, n);
        }
    }

    // One row of one plane into values (spp_ a pixel, from sample `first` on).
    void Unpack(const unsigned char* src, int perPlane, int first, double* values) const
    {
        const std::size_t n = static_cast<std::size_t>(w_) * perPlane;
        for (std::size_t i = 0; i < n; ++i) {
            double v = 0;
            if (format_ == SAMPLEFORMAT_IEEEFP) {
                if (bps_ == 32) {
                    float f;
                    std::memcpy(&f, src + 4 * i, 4);
                    v = f;
                } else {
                    std::memcpy(&v, src + 8 * i, 8);
                }
            } else if (bps_ == 8 || bps_ == 16 || bps_ == 32) {
                // Whole native-order numbers: libtiff has swapped them already.
                std::uint32_t u = 0;
                if (bps_ == 8) u = src[i];
                else if (bps_ == 16) {
                    std::uint16_t s;
                    std::memcpy(&s, src + 2 * i, 2);
                    u = s;
                } else {
                    std::memcpy(&u, src + 4 * i, 4);
                }
                v = Integer(u);
            } else if (bps_ == 24) {
                // Swapped to native (little-endian) order by libtiff.
                const unsigned char* b = src + 3 * i;
                v = Integer(std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16);
            } else {
                // A bit stream, most significant bit first.
                const std::size_t bit = i * bps_;
                std::uint64_t u = 0;
                for (int k = 0; k < bps_; ++k) {
                    const std::size_t b = bit + static_cast<std::size_t>(k);
                    u = (u << 1) | ((src[b >> 3] >> (7 - (b & 7))) & 1u);
                }
                v = Integer(static_cast<std::uint32_t>(u));
            }
            const std::size_t pixel = i / perPlane;
            const std::size_t sample = static_cast<std::size_t>(first) + i % perPlane;
            values[pixel * spp_ + sample] = v;
        }
    }

    // 0..2^N-1 for both signed and unsigned samples.
    double Integer(std::uint32_t u) const
    {
        if (format_ != SAMPLEFORMAT_INT) return u;
        const std::uint32_t sign = std::uint32_t{1} << (bps_ - 1);
        return static_cast<double>((u ^ sign) & (bps_ == 32 ? 0xffffffffu : (sign << 1) - 1));
    }

    const Input& in_;
    TIFF* tif_;
    Handle& handle_;
    int w_, h_;
    std::uint16_t bps_ = 1, spp_ = 1, format_ = SAMPLEFORMAT_UINT;
    bool planar_ = false, tiled_ = false;
    std::uint32_t tileW_ = 0, band_ = 1;
};

unsigned char To8(double v01)
{
    if (!(v01 > 0)) return 0; // also NaN
    if (v01 >= 1) return 255;
    return static_cast<unsigned char>(v01 * 255.0 + 0.5);
}

void ReadDeep(const Input& in, TIFF* tif, Handle& handle, Placer& placer, const ColorTransform& color,
              const ColorTransform* cmykColor, int w, int h, std::uint16_t photometric)
{
    DeepReader reader(in, tif, handle, w, h);
    if (!reader.Supported()) FailUnreadable(in, "unsupported sample layout");
    const int spp = reader.Samples();
    const int colors = photometric == PHOTOMETRIC_RGB ? 3 : photometric == PHOTOMETRIC_SEPARATED ? 4 : 1;
    if (spp < colors) FailUnreadable(in, "too few samples per pixel");
    int alpha = -1; // the sample holding alpha, if any
    bool associated = false;
    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    if (spp > colors && TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0 &&
        (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA)) {
        alpha = colors;
        associated = extra[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    const std::uint16_t bps = Field<std::uint16_t>(tif, TIFFTAG_BITSPERSAMPLE, 1);
    double lo = 0, hi = 1;
    if (reader.IsFloat()) {
        double smin = 0, smax = 0;
        if (TIFFGetField(tif, TIFFTAG_SMINSAMPLEVALUE, &smin) && TIFFGetField(tif, TIFFTAG_SMAXSAMPLEVALUE, &smax) &&
            std::isfinite(smin) && std::isfinite(smax) && smax > smin) {
            lo = smin;
            hi = smax;
        } else {
            double mn = std::numeric_limits<double>::infinity(), mx = -mn;
            reader.ForEachRow([&](int, const double* v) {
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < colors; ++c) {
                        const double s = v[x * spp + c];
                        if (std::isfinite(s)) mn = std::min(mn, s), mx = std::max(mx, s);
                    }
            });
            if (mn < 0 || mx > 1) {
                lo = mn;
                hi = mx > mn ? mx : mn + 1;
            }
        }
    } else {
        hi = std::ldexp(1.0, bps) - 1;
    }
    const double scale = 1.0 / (hi - lo);
    std::vector<unsigned char> row(static_cast<std::size_t>(w) * 3), cmyk(static_cast<std::size_t>(w) * 4);
    reader.ForEachRow([&](int y, const double* v) {
        for (int x = 0; x < w; ++x) {
            const double* p = v + static_cast<std::ptrdiff_t>(x) * spp;
            const double a = alpha >= 0 ? std::clamp((p[alpha] - lo) * scale, 0.0, 1.0) : 1.0;
            double c[4];
            for (int k = 0; k < colors; ++k) c[k] = std::clamp((p[k] - lo) * scale, 0.0, 1.0);
            unsigned char* d = row.data() + 3 * x;
            if (photometric == PHOTOMETRIC_SEPARATED) {
                unsigned char* s = cmyk.data() + 4 * x;
                for (int k = 0; k < 4; ++k) s[k] = To8(cmykColor ? c[k] : 1.0 - c[k]);
                continue;
            }
            if (photometric == PHOTOMETRIC_MINISWHITE) c[0] = 1.0 - c[0];
            if (colors == 1) c[1] = c[2] = c[0];
            for (int k = 0; k < 3; ++k) {
                const double over = associated ? c[k] + (1.0 - a) : c[k] * a + (1.0 - a);
                d[2 - k] = To8(over);
            }
        }
        if (photometric == PHOTOMETRIC_SEPARATED) {
            if (cmykColor) cmykColor->ApplyCmyk(cmyk.data(), row.data(), w);
            else CmykToBgr(cmyk.data(), row.data(), w);
        } else {
            color.ApplyBgr(row.data(), w);
        }
        placer.Put(y, row.data());
        if (!handle.hitEnd) placer.RowsDone(y + 1);
    });
}

// Tiles and strips as the picture needs them, before any buffer is sized
// from them: libtiff sizes its tile buffers from the declared tile, however
// far it reaches past the picture, and fills strip or tile offsets the file
// leaves out with 0 (the file's header), which would show as a picture.
void CheckLayout(const Input& in, TIFF* tif, std::uint32_t w, std::uint32_t h)
{
    std::uint32_t count = 0;
    if (TIFFIsTiled(tif)) {
        std::uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        // Writers use fixed tile sizes for small pictures too (256, 512,
        // 1024); beyond those a tile may only round the picture up to 16.
        const auto fits = [](std::uint32_t tile, std::uint32_t side) {
            return tile > 0 && tile <= std::max<std::uint32_t>((side + 15) / 16 * 16, 1024);
        };
        if (!fits(tw, w) || !fits(th, h))
            FailUnreadable(in, QStringLiteral("タイルの大きさ (%1x%2) が画像に合いません。").arg(tw).arg(th).toStdString());
        count = TIFFNumberOfTiles(tif);
    } else {
        count = TIFFNumberOfStrips(tif);
    }
    for (std::uint32_t i = 0; i < count; ++i)
        if (TIFFGetStrileOffset(tif, i) == 0)
            FailUnreadable(in, "画像データの位置が欠けています。");
}

} // namespace

Bitmap24 DecodeTiff(const Input& in)
{
    static const bool quiet = [] {
        // Messages without a file go nowhere; those with one come to ErrorProc.
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)quiet;
    Handle handle{in.device, {}};
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) FailOutOfMemory(0, 0);
    TIFFOpenOptionsSetErrorHandlerExtR(opts, ErrorProc, &handle);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, WarningProc, &handle);
    // No single buffer beyond what the largest accepted picture needs.
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(std::min<std::int64_t>(
        std::numeric_limits<tmsize_t>::max(), MaxPicturePixels * 8 + 1024 * 1024)));
    Tiff t;
    // 'm': no memory mapping; 'h': the first directory only, read on demand.
    t.tif = TIFFClientOpenExt("", "rm", &handle, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                              UnmapProc, opts);
    TIFFOpenOptionsFree(opts);
    if (!t.tif) {
        if (handle.hitEnd) FailCutShort(in);
        FailUnreadable(in, handle.message);
    }
    TIFF* tif = t.tif;
    std::uint32_t w = 0, h = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h))
        FailUnreadable(in, handle.message);
    CheckSize(w, h, in.source);
    CheckLayout(in, tif, w, h);
    const int orientation = Field<std::uint16_t>(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    const std::uint16_t photometric = Field<std::uint16_t>(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    const std::uint16_t bps = Field<std::uint16_t>(tif, TIFFTAG_BITSPERSAMPLE, 1);
    const std::uint16_t format = Field<std::uint16_t>(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    const std::uint16_t inkset = Field<std::uint16_t>(tif, TIFFTAG_INKSET, INKSET_CMYK);

    std::uint32_t iccSize = 0;
    void* icc = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc)) icc = nullptr, iccSize = 0;
    const bool cmyk = photometric == PHOTOMETRIC_SEPARATED && inkset == INKSET_CMYK;
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    const ColorTransform color(static_cast<const unsigned char*>(icc), iccSize,
                               grey ? ColorTransform::Kind::Gray : ColorTransform::Kind::Rgb);
    std::unique_ptr<ColorTransform> cmykColor;
    if (cmyk && icc) {
        cmykColor = std::make_unique<ColorTransform>(static_cast<const unsigned char*>(icc), iccSize,
                                                     ColorTransform::Kind::Cmyk);
        if (!cmykColor->Active()) cmykColor.reset();
    }

    Bitmap24 out;
    Placer placer(out, static_cast<int>(w), static_cast<int>(h), orientation, in.progress);
    const bool plainDepth = format == SAMPLEFORMAT_UINT && (bps == 1 || bps == 2 || bps == 4 || bps == 8 || bps == 16);
    const bool ours = grey || photometric == PHOTOMETRIC_RGB || cmyk;
    char emsg[1024] = {};
    const bool deep = ours && (!plainDepth || (cmyk && (bps == 16 || cmykColor)));
    if (!deep && TIFFRGBAImageOK(tif, emsg) &&
        ReadRgba(in, tif, handle, placer, color, static_cast<int>(w), static_cast<int>(h))) {
        placer.EndRows();
        return out;
    }
    if (!ours) FailUnreadable(in, handle.message.empty() ? emsg : handle.message);
    ReadDeep(in, tif, handle, placer, color, cmykColor.get(), static_cast<int>(w), static_cast<int>(h), photometric);
    if (handle.hitEnd) FailCutShort(in);
    placer.EndRows();
    return out;
}

} // namespace decode
