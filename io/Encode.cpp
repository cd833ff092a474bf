#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gif_lib.h>
#include <libimagequant.h>

#include "EncodeInternal.h"
#include "Formats.h"
#include "PictureIO.h"
#include "Reason.h"

namespace encode {

void EncodeFail(const char* format, const QString& reason)
{
    throw PictureError(
        WithReason(QStringLiteral("画像を%1形式に変換できません。").arg(QLatin1StringView(format)), reason).toStdString());
}

} // namespace encode

namespace {

using encode::EncodeFail;
using encode::StepOk;

[[noreturn]] void Fail(const QString& text) { throw PictureError(text.toStdString()); }

void PutLE(char* p, std::uint32_t v, int bytes)
{
    for (int k = 0; k < bytes; ++k) p[k] = static_cast<char>(v >> (8 * k));
}

// Written here from the view's own rows, bottom row first as the format has
// it: no converted copy of the whole view, and the size is known before a
// byte is written. The header is the usual 40-byte one at 100 dpi, as the
// renderer has always written it.
QByteArray EncodeBmp(const Bitmap24& view, Progress* progress)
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
        if (y % 64 == 0 && !StepOk(progress, y, h)) throw PictureCancelled();
        char* row = p + 54 + (h - 1 - y) * stride;
        std::memcpy(row, view.ScanLine(static_cast<int>(y)), static_cast<std::size_t>(w * 3));
        std::memset(row + w * 3, 0, static_cast<std::size_t>(stride - w * 3));
    }
    return bytes;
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
    const QString noPalette = QStringLiteral("256色のパレットを作れませんでした。");
    if (!attr || liq_set_max_colors(attr.get(), 256) != LIQ_OK) EncodeFail("GIF", noPalette);
    std::unique_ptr<liq_image, void (*)(liq_image*)> image(liq_image_create_rgba(attr.get(), rgba.data(), w, h, 0),
                                                           liq_image_destroy);
    if (!image) EncodeFail("GIF", noPalette);
    liq_result* raw = nullptr;
    const liq_error qe = liq_image_quantize(image.get(), attr.get(), &raw);
    std::unique_ptr<liq_result, void (*)(liq_result*)> result(raw, liq_result_destroy);
    if (qe != LIQ_OK || !result) EncodeFail("GIF", noPalette);
    liq_set_dithering_level(result.get(), 1.0f);
    out.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    if (liq_write_remapped_image(result.get(), image.get(), out.pixels.data(), out.pixels.size()) != LIQ_OK)
        EncodeFail("GIF", QStringLiteral("256色のパレットに置き換えられませんでした。"));
    const liq_palette* pal = liq_get_palette(result.get());
    for (unsigned i = 0; i < pal->count; ++i)
        out.palette.push_back(GifColorType{pal->entries[i].r, pal->entries[i].g, pal->entries[i].b});
}

int AppendGifBytes(GifFileType* gif, const GifByteType* data, int length)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
    return length;
}

QByteArray EncodeGif(const Bitmap24& view, Progress* progress)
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
    bool cancelled = false;
    for (int y = 0; ok && y < h; ++y) {
        if (y % 64 == 0 && !StepOk(progress, y, h)) {
            cancelled = true;
            break;
        }
        ok = EGifPutLine(gif, indexed.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w), w) ==
             GIF_OK;
    }
    if (!ok) error = gif->Error;
    // Closing frees the handle whether or not it succeeds.
    const int closed = EGifCloseFile(gif, ok ? &error : nullptr);
    if (cancelled) throw PictureCancelled();
    if (!ok || closed != GIF_OK) EncodeFail("GIF", QString::fromLatin1(GifErrorString(error)));
    return bytes;
}

} // namespace

QByteArray EncodePicture(const Bitmap24& view, int type, Progress* progress)
{
    if (view.Empty()) Fail(QStringLiteral("保存する画像がありません。"));
    // BMP and JPEG are written in one go, too quickly to want a cancel inside.
    switch (type) {
    case PicBmp: return EncodeBmp(view, progress);
    case PicJpg: return encode::EncodeJpeg(view, progress);
    case PicTif: return encode::EncodeTiff(view, progress);
    case PicGif: return EncodeGif(view, progress);
    case PicPng: return encode::EncodePng(view, progress);
    default: throw PictureError(SaveRefusedMessage(QString()).trimmed().toStdString());
    }
}

void SavePicture(const Bitmap24& view, const QString& path, int type, Progress* progress)
{
    const QString target = QDir::toNativeSeparators(path);
    auto refuse = [&](const QString& reason) {
        Fail(WithReason(QStringLiteral("画像を保存できません。\n%1").arg(target), reason));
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
    // The last point where a cancel leaves the old file as it was.
    if (!StepOk(progress, view.Height(), view.Height())) throw PictureCancelled();
    // A file the user may not write stays as it is, although its folder
    // would take the new one; told by the code, as below.
    if (resolved.exists() &&
        ::faccessat(AT_FDCWD, QFile::encodeName(resolved.filePath()).constData(), W_OK, AT_EACCESS) != 0)
        refuse(ReasonForErrno(errno));
    // Written beside the target and renamed over it only when complete.
    QSaveFile file(resolved.filePath());
    // The reason by the error's code, taken at once: the words of the
    // system come in the locale's language.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) refuse(ReasonForFile(file, errno));
    if (file.write(bytes) != bytes.size()) {
        const QString reason = ReasonForFile(file, errno);
        file.cancelWriting();
        refuse(reason);
    }
    errno = 0;
    if (!file.commit()) refuse(ReasonForFile(file, errno));
}
