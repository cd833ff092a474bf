#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include <gif_lib.h>
#include <libimagequant.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include "Formats.h"
#include "PictureIO.h"

namespace {

[[noreturn]] void Fail(const QString& text) { throw PictureError(text.toStdString()); }

[[noreturn]] void EncodeFail(const char* format, const QString& reason)
{
    Fail(QStringLiteral("画像を%1形式に変換できません。\n%2").arg(QLatin1StringView(format), reason));
}

QByteArray EncodeWithQt(const Bitmap24& view, const char* format, int compression)
{
    const QImage image = ImageFromBitmap(view);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (compression >= 0) writer.setCompression(compression);
    if (!writer.write(image)) EncodeFail(format, writer.errorString());
    // A writer whose own conversion ran out of memory may still report
    // success, with a picture of another size: read the header back.
    buffer.close();
    buffer.open(QIODevice::ReadOnly);
    QImageReader check(&buffer, format);
    check.setDecideFormatFromContent(false);
    check.setAutoDetectImageFormat(false);
    const QSize written = check.size();
    if (written != QSize(view.Width(), view.Height()))
        EncodeFail(format, QStringLiteral("%1x%2 → %3x%4").arg(view.Width()).arg(view.Height())
                               .arg(written.width()).arg(written.height()));
    return bytes;
}

// libtiff writing into memory.
struct TiffSink {
    QByteArray bytes;
    qint64 pos = 0;
    std::string message;
};
tmsize_t TiffSinkRead(thandle_t h, void* buf, tmsize_t size)
{
    auto* s = static_cast<TiffSink*>(h);
    const qint64 n = std::max<qint64>(0, std::min<qint64>(size, s->bytes.size() - s->pos));
    std::memcpy(buf, s->bytes.constData() + s->pos, static_cast<std::size_t>(n));
    s->pos += n;
    return static_cast<tmsize_t>(n);
}
tmsize_t TiffSinkWrite(thandle_t h, void* buf, tmsize_t size)
{
    auto* s = static_cast<TiffSink*>(h);
    try {
        if (s->pos + size > s->bytes.size()) s->bytes.resize(static_cast<qsizetype>(s->pos + size));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    std::memcpy(s->bytes.data() + s->pos, buf, static_cast<std::size_t>(size));
    s->pos += size;
    return size;
}
toff_t TiffSinkSeek(thandle_t h, toff_t off, int whence)
{
    auto* s = static_cast<TiffSink*>(h);
    qint64 pos = static_cast<qint64>(off);
    if (whence == SEEK_CUR) pos += s->pos;
    else if (whence == SEEK_END) pos += s->bytes.size();
    if (pos < 0) return static_cast<toff_t>(-1);
    s->pos = pos;
    return static_cast<toff_t>(pos);
}
int TiffSinkClose(thandle_t) { return 0; }
toff_t TiffSinkSize(thandle_t h) { return static_cast<toff_t>(static_cast<TiffSink*>(h)->bytes.size()); }
int TiffSinkMap(thandle_t, void**, toff_t*) { return 0; }
void TiffSinkUnmap(thandle_t, void*, toff_t) {}
int TiffSinkError(TIFF*, void* user, const char*, const char* fmt, va_list ap)
{
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    try {
        static_cast<TiffSink*>(user)->message = text;
    } catch (...) {
    }
    return 1;
}
int TiffSinkWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// RGB, LZW, row by row from the view: no converted copy of the whole view,
// so memory running short ends in a message (Qt's writer loops for ever
// when its copy of a band cannot be made).
QByteArray EncodeTiff(const Bitmap24& view)
{
    TiffSink sink;
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts, TiffSinkError, &sink);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, TiffSinkWarning, &sink);
    TIFF* tif = TIFFClientOpenExt("", "wm", &sink, TiffSinkRead, TiffSinkWrite, TiffSinkSeek, TiffSinkClose,
                                  TiffSinkSize, TiffSinkMap, TiffSinkUnmap, opts);
    TIFFOpenOptionsFree(opts);
    if (!tif) EncodeFail("TIFF", QString::fromStdString(sink.message));
    const int w = view.Width();
    const int h = view.Height();
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(w)) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(h)) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    std::vector<unsigned char> row;
    try {
        row.resize(static_cast<std::size_t>(w) * 3);
    } catch (const std::bad_alloc&) {
        TIFFClose(tif);
        throw;
    }
    for (int y = 0; ok && y < h; ++y) {
        const unsigned char* src = view.ScanLine(y);
        for (std::size_t x = 0; x < row.size(); x += 3) {
            row[x] = src[x + 2];
            row[x + 1] = src[x + 1];
            row[x + 2] = src[x];
        }
        ok = TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
    }
    ok = ok && TIFFWriteDirectory(tif);
    TIFFClose(tif);
    if (!ok) EncodeFail("TIFF", QString::fromStdString(sink.message));
    return sink.bytes;
}

void PutLE(char* p, std::uint32_t v, int bytes)
{
    for (int k = 0; k < bytes; ++k) p[k] = static_cast<char>(v >> (8 * k));
}

// Written here from the view's own rows, bottom row first as the format has
// it: no converted copy of the whole view, and the size is known before a
// byte is written. The header is the usual 40-byte one at 100 dpi, as the
// renderer has always written it.
QByteArray EncodeBmp(const Bitmap24& view)
{
    const std::int64_t w = view.Width();
    const std::int64_t h = view.Height();
    const std::int64_t stride = (w * 3 + 3) / 4 * 4;
    const std::int64_t size = 54 + stride * h;
    if (size > 0x7fffffff) EncodeFail("BMP", QStringLiteral("%1x%2").arg(w).arg(h));
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    char* p = bytes.data();
    std::memset(p, 0, 54);
    p[0] = 'B';
    p[1] = 'M';
    PutLE(p + 2, static_cast<std::uint32_t>(size), 4);
    PutLE(p + 10, 54, 4);                                    // where the rows start
    PutLE(p + 14, 40, 4);                                    // header size
    PutLE(p + 18, static_cast<std::uint32_t>(w), 4);
    PutLE(p + 22, static_cast<std::uint32_t>(h), 4);         // positive: bottom-up
    PutLE(p + 26, 1, 2);                                     // planes
    PutLE(p + 28, 24, 2);                                    // bits a pixel
    PutLE(p + 34, static_cast<std::uint32_t>(stride * h), 4); // image size; compression 0
    PutLE(p + 38, 3937, 4);                                  // pixels a metre
    PutLE(p + 42, 3937, 4);
    for (std::int64_t y = 0; y < h; ++y) {
        char* row = p + 54 + (h - 1 - y) * stride;
        std::memcpy(row, view.ScanLine(static_cast<int>(y)), static_cast<std::size_t>(w * 3));
        std::memset(row + w * 3, 0, static_cast<std::size_t>(stride - w * 3));
    }
    return bytes;
}

// Quality 100 and full-resolution chroma: a saved view keeps sharp colour edges.
QByteArray EncodeJpeg(const Bitmap24& view)
{
    std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitCompress(), tjDestroy);
    if (!tj) EncodeFail("JPEG", QString::fromLocal8Bit(tjGetErrorStr2(nullptr)));
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj.get(), view.Bits(), view.Width(), static_cast<int>(view.Stride()), view.Height(),
                               TJPF_BGR, &out, &size, TJSAMP_444, 100, TJFLAG_ACCURATEDCT);
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(out, tjFree);
    if (rc != 0) EncodeFail("JPEG", QString::fromLocal8Bit(tjGetErrorStr2(tj.get())));
    return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
}

struct Indexed {
    std::vector<GifColorType> palette;
    std::vector<GifByteType> pixels; // one index a pixel, rows packed
};

// Up to 256 colours the palette is the picture's own, so the file is lossless.
bool ExactPalette(const Bitmap24& view, Indexed& out)
{
    std::unordered_map<std::uint32_t, GifByteType> index;
    out.pixels.resize(static_cast<std::size_t>(view.Width()) * static_cast<std::size_t>(view.Height()));
    std::size_t k = 0;
    for (int y = 0; y < view.Height(); ++y) {
        const unsigned char* p = view.ScanLine(y);
        for (int x = 0; x < view.Width(); ++x, p += 3) {
            const std::uint32_t key = p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
            auto it = index.find(key);
            if (it == index.end()) {
                if (index.size() == 256) return false;
                it = index.emplace(key, static_cast<GifByteType>(index.size())).first;
                out.palette.push_back(GifColorType{p[2], p[1], p[0]});
            }
            out.pixels[k++] = it->second;
        }
    }
    return true;
}

// More colours: a quantized palette with error diffusion.
void QuantizedPalette(const Bitmap24& view, Indexed& out)
{
    const int w = view.Width();
    const int h = view.Height();
    std::vector<unsigned char> rgba(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4u);
    std::size_t k = 0;
    for (int y = 0; y < h; ++y) {
        const unsigned char* p = view.ScanLine(y);
        for (int x = 0; x < w; ++x, p += 3) {
            rgba[k++] = p[2];
            rgba[k++] = p[1];
            rgba[k++] = p[0];
            rgba[k++] = 255;
        }
    }
    std::unique_ptr<liq_attr, void (*)(liq_attr*)> attr(liq_attr_create(), liq_attr_destroy);
    if (!attr || liq_set_max_colors(attr.get(), 256) != LIQ_OK) EncodeFail("GIF", QStringLiteral("palette"));
    std::unique_ptr<liq_image, void (*)(liq_image*)> image(liq_image_create_rgba(attr.get(), rgba.data(), w, h, 0),
                                                           liq_image_destroy);
    if (!image) EncodeFail("GIF", QStringLiteral("palette"));
    liq_result* raw = nullptr;
    const liq_error qe = liq_image_quantize(image.get(), attr.get(), &raw);
    std::unique_ptr<liq_result, void (*)(liq_result*)> result(raw, liq_result_destroy);
    if (qe != LIQ_OK || !result) EncodeFail("GIF", QStringLiteral("palette (%1)").arg(static_cast<int>(qe)));
    liq_set_dithering_level(result.get(), 1.0f);
    out.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    if (liq_write_remapped_image(result.get(), image.get(), out.pixels.data(), out.pixels.size()) != LIQ_OK)
        EncodeFail("GIF", QStringLiteral("remap"));
    const liq_palette* pal = liq_get_palette(result.get());
    for (unsigned i = 0; i < pal->count; ++i)
        out.palette.push_back(GifColorType{pal->entries[i].r, pal->entries[i].g, pal->entries[i].b});
}

int AppendGifBytes(GifFileType* gif, const GifByteType* data, int length)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
    return length;
}

QByteArray EncodeGif(const Bitmap24& view)
{
    const int w = view.Width();
    const int h = view.Height();
    if (w > 65535 || h > 65535) EncodeFail("GIF", QStringLiteral("%1x%2 > 65535").arg(w).arg(h));
    Indexed indexed;
    if (!ExactPalette(view, indexed)) {
        indexed = {};
        QuantizedPalette(view, indexed);
    }
    int bits = 1;
    while ((1 << bits) < static_cast<int>(indexed.palette.size())) ++bits;
    indexed.palette.resize(std::size_t{1} << bits, GifColorType{0, 0, 0});
    std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)> map(
        GifMakeMapObject(1 << bits, indexed.palette.data()), GifFreeMapObject);
    if (!map) EncodeFail("GIF", QString::fromLatin1(GifErrorString(E_GIF_ERR_NOT_ENOUGH_MEM)));

    QByteArray bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, AppendGifBytes, &error);
    if (!gif) EncodeFail("GIF", QString::fromLatin1(GifErrorString(error)));
    bool ok = EGifPutScreenDesc(gif, w, h, bits, 0, map.get()) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < h; ++y)
        ok = EGifPutLine(gif, indexed.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w), w) ==
             GIF_OK;
    if (!ok) error = gif->Error;
    // Closing frees the handle whether or not it succeeds.
    const int closed = EGifCloseFile(gif, ok ? &error : nullptr);
    if (!ok || closed != GIF_OK) EncodeFail("GIF", QString::fromLatin1(GifErrorString(error)));
    return bytes;
}

} // namespace

QByteArray EncodePicture(const Bitmap24& view, int type, Progress* /*progress*/)
{
    if (view.Empty()) Fail(QStringLiteral("保存する画像がありません。"));
    switch (type) {
    case PicBmp: return EncodeBmp(view);
    case PicJpg: return EncodeJpeg(view);
    case PicTif: return EncodeTiff(view);
    case PicGif: return EncodeGif(view);
    case PicPng: return EncodeWithQt(view, "png", -1);
    default: throw PictureError(SaveRefusedMessage);
    }
}

void SavePicture(const Bitmap24& view, const QString& path, int type, Progress* progress)
{
    const QString target = QDir::toNativeSeparators(path);
    auto refuse = [&](const QString& reason) {
        Fail(QStringLiteral("画像を保存できません。\n%1\n%2").arg(target, reason));
    };
    // A name decoded from bytes that are not UTF-8 holds U+FFFD, and writing
    // it would make a file of another name than the one chosen.
    if (path.contains(QChar::ReplacementCharacter))
        refuse(QStringLiteral("ファイル名に文字として読めない部分があります。"));
    // The file is replaced by a rename, which would put a regular file in
    // place of a device, a FIFO or a socket. Symbolic links are followed
    // first (the link stays, the file it names gets the picture).
    QFileInfo resolved(path);
    for (int links = 0; resolved.isSymLink(); ++links) {
        if (links == 40) refuse(QStringLiteral("シンボリックリンクが多すぎます。"));
        resolved.setFile(resolved.symLinkTarget());
    }
    if (resolved.exists() && !resolved.isFile())
        refuse(resolved.isDir() ? QStringLiteral("フォルダーです。") : QStringLiteral("通常のファイルではありません。"));

    QByteArray bytes;
    try {
        bytes = EncodePicture(view, type, progress);
    } catch (const std::bad_alloc&) {
        refuse(QStringLiteral("メモリが足りません。"));
    }
    // Written beside the target and renamed over it only when complete.
    QSaveFile file(resolved.filePath());
    if (!file.open(QIODevice::WriteOnly))
        Fail(QStringLiteral("画像を保存できません。\n%1\n%2").arg(target, file.errorString()));
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        Fail(QStringLiteral("画像を保存できません。\n%1\n%2").arg(target, reason));
    }
    if (!file.commit()) Fail(QStringLiteral("画像を保存できません。\n%1\n%2").arg(target, file.errorString()));
}
