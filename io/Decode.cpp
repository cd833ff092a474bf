#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <vector>

#include <unistd.h>

#include "DecodeInternal.h"
#include "Formats.h"
#include "PictureIO.h"
#include "Reason.h"
#include "RegularFile.h"

namespace {

// Qt's own guard against huge allocations; ours is the pixel limit, so this
// only has to let the largest accepted picture through at 8 bytes a pixel.
constexpr int kAllocationLimitMB =
    static_cast<int>(MaxPicturePixels * 8 / (1024 * 1024) + 1);

const char* ReaderFormat(int type)
{
    const PictureFormat* f = PictureFormatOf(type);
    return f ? f->decoder : nullptr;
}

using decode::Fail;

void CheckSize(QSize size, const QString& source) { decode::CheckSize(size.width(), size.height(), source); }

// Opaque 32-bit pixels to the working bitmap's blue, green, red; with
// `overWhite`, premultiplied ones over white.
void Rgb32ToBgr(const QRgb* src, unsigned char* dst, int w, bool overWhite = false)
{
    for (int x = 0; x < w; ++x, dst += 3) {
        const QRgb p = src[x];
        const int fill = overWhite ? 255 - qAlpha(p) : 0;
        dst[0] = static_cast<unsigned char>(qBlue(p) + fill);
        dst[1] = static_cast<unsigned char>(qGreen(p) + fill);
        dst[2] = static_cast<unsigned char>(qRed(p) + fill);
    }
}

// Passes the reads through and notes when the decoder wanted more than there
// is: the BMP reader fills the rest of a file cut short with black and
// reports success, and asks for exact sizes (rows), so any short read counts.
// Each read is also shown to `onRead`, which may stop the reader.
class EndWatch : public QIODevice {
public:
    explicit EndWatch(QIODevice* source) : source_(source) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    bool CutShort() const { return cutShort_; }
    bool Cancelled() const { return cancelled_; }
    bool isSequential() const override { return source_->isSequential(); }
    qint64 size() const override { return source_->size(); }
    bool seek(qint64 pos) override { return QIODevice::seek(pos) && source_->seek(pos); }
    // The bytes read at a position; false stops the reader.
    std::function<bool(qint64 at, const char* data, qint64 n)> onRead;

protected:
    qint64 readData(char* data, qint64 max) override
    {
        const qint64 at = pos();
        const qint64 n = source_->read(data, max);
        if (max > 0 && n < max) cutShort_ = true;
        if (onRead && !onRead(at, data, std::max<qint64>(n, 0))) {
            cancelled_ = true;
            return -1;
        }
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice* source_;
    bool cutShort_ = false;
    bool cancelled_ = false;
};

// A BMP whose pixels are 24-bit rows without compression, stored top down:
// those rows are the working bitmap's own layout (blue, green, red), so the
// bytes the reader fetches can be handed on as rows while it goes on.
struct TopDownRows {
    qint64 offset = 0;
    qint64 rowBytes = 0;
    int width = 0, height = 0;
};

bool ReadTopDownRows(QIODevice* device, TopDownRows& rows)
{
    const QByteArray h = device->peek(54);
    if (h.size() < 54 || !h.startsWith("BM")) return false;
    const auto u32 = [&](int at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(h[at])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(h[at + 1])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(h[at + 2])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(h[at + 3])) << 24;
    };
    const std::uint32_t infoSize = u32(14);
    const auto width = static_cast<std::int32_t>(u32(18));
    const auto height = static_cast<std::int32_t>(u32(22));
    const unsigned bits = u32(28) & 0xffff;
    const std::uint32_t compression = u32(30);
    if (infoSize < 40 || width <= 0 || height >= 0 || height == INT32_MIN) return false;
    if (bits != 24 || compression != 0) return false;
    if (std::uint64_t{u32(10)} < 14 + std::uint64_t{infoSize}) return false; // pixels inside the headers
    rows.offset = u32(10);
    rows.width = width;
    rows.height = -height;
    rows.rowBytes = (std::int64_t{width} * 3 + 3) / 4 * 4;
    return true;
}

Bitmap24 DecodeBmp(QIODevice* device, const QString& source, Progress* progress)
{
    PrepareImageReaders();
    TopDownRows layout;
    const bool topDown = progress && ReadTopDownRows(device, layout);
    EndWatch watch(device);
    QImageReader reader(&watch, "bmp");
    // The type comes from the name alone: no sniffing, no fallback to another codec.
    reader.setDecideFormatFromContent(false);
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);
    const QSize declared = reader.size();
    if (declared.isValid()) CheckSize(declared, source);
    if (topDown) CheckSize(QSize(layout.width, layout.height), source);

    Bitmap24 rows; // the early rows, and the picture when they agree
    if (topDown) {
        try {
            rows.SetSizeForOverwrite(layout.width, layout.height);
        } catch (const std::bad_alloc&) {
            decode::FailOutOfMemory(layout.width, layout.height);
        }
    }
    decode::RowReporter report(progress, rows);
    // The pixel bytes read so far without a gap, from the first row on.
    qint64 contiguous = layout.offset;
    bool following = topDown;
    int handed = 0;
    const qint64 pixelEnd = layout.offset + layout.rowBytes * layout.height;
    watch.onRead = [&](qint64 at, const char* data, qint64 n) {
        if (following && at + n > layout.offset && at < pixelEnd) {
            if (at > contiguous) {
                following = false; // a skip: the rest comes from the reader's picture
            } else {
                const qint64 end = std::min(at + n, pixelEnd), pixelBytes = std::int64_t{layout.width} * 3;
                for (qint64 p = std::max(contiguous, at); p < end;) {
                    const qint64 y = (p - layout.offset) / layout.rowBytes, col = (p - layout.offset) % layout.rowBytes;
                    const qint64 take = std::min(layout.rowBytes - col, end - p);
                    if (col < pixelBytes)
                        std::memcpy(rows.ScanLine(static_cast<int>(y)) + col, data + (p - at), std::min(take, pixelBytes - col));
                    p += take;
                    contiguous = p;
                }
                const int done = static_cast<int>((contiguous - layout.offset) / layout.rowBytes);
                if (done > handed) report.Done(handed = done);
            }
        }
        return !progress || decode::StepOk(progress, at, watch.size());
    };
    QImage image;
    const bool read = reader.read(&image);
    if (watch.Cancelled()) throw PictureCancelled();
    if (!read)
        Fail(WithReason(QStringLiteral("画像を読み込めません。") + decode::Where(source), reader.errorString()));
    if (watch.CutShort())
        Fail(QStringLiteral("画像のデータが途中で切れています。%1").arg(source.isEmpty() ? source : "\n" + source));
    CheckSize(image.size(), source);
    if (topDown && image.format() == QImage::Format_RGB32 && image.width() == layout.width &&
        image.height() == layout.height) {
        // The reader's picture is the judge: a row handed on is replaced
        // only where it decoded differently (never for this layout).
        std::vector<unsigned char> row(static_cast<std::size_t>(layout.width) * 3);
        for (int y = 0; y < layout.height; ++y) {
            const QRgb* src = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            if (y >= handed) {
                Rgb32ToBgr(src, rows.ScanLine(y), layout.width);
                continue;
            }
            Rgb32ToBgr(src, row.data(), layout.width);
            if (std::memcmp(rows.ScanLine(y), row.data(), row.size()) != 0)
                std::memcpy(rows.ScanLine(y), row.data(), row.size());
        }
        image = QImage();
        if (handed < layout.height) report.Done(layout.height);
        report.End();
        return rows;
    }
    report.End();
    return BitmapFromImage(image);
}

} // namespace

namespace decode {

// Each type to its own library; BMP to Qt's reader.
Bitmap24 Decode(QIODevice* device, const char* format, const QString& source, Progress* progress)
{
    const Input in{device, source, progress};
    if (!device->isSequential() && device->size() == 0) FailUnreadable(in, "ファイルが空です。");
    if (std::strcmp(format, "jpeg") == 0) return DecodeJpeg(in);
    if (std::strcmp(format, "png") == 0) return DecodePng(in);
    if (std::strcmp(format, "tiff") == 0) return DecodeTiff(in);
    if (std::strcmp(format, "webp") == 0) return DecodeWebp(in);
    if (std::strcmp(format, "avif") == 0) return DecodeHeif(in, HeifKind::Avif);
    if (std::strcmp(format, "heic") == 0) return DecodeHeif(in, HeifKind::Heic);
    if (std::strcmp(format, "jxl") == 0) return DecodeJxl(in);
    if (std::strcmp(format, "gif") == 0) return DecodeGif(in);
    if (std::strcmp(format, "bmp") == 0) return DecodeBmp(device, source, progress);
    // A type without a decoder is a fault of ours, never a reason to try BMP.
    Fail(QStringLiteral("この種類の画像には対応していません。%1").arg(source.isEmpty() ? source : "\n" + source));
}

} // namespace decode

Bitmap24 CnvToBmp(const QString& path, int type, Progress* progress)
{
    return DecodePictureFile(QFile::encodeName(path), type, progress);
}

Bitmap24 DecodePictureFile(const QByteArray& nativePath, int type, Progress* progress)
{
    const char* format = ReaderFormat(type);
    if (!format)
        throw PictureError(
            OpenRefusedMessage(QDir::toNativeSeparators(QFile::decodeName(nativePath))).toStdString());
    QFile file;
    const QString source = decode::OpenPictureFileForReading(nativePath, file);
    return decode::Decode(&file, format, source, progress);
}

namespace decode {

QString OpenPictureFileForReading(const QByteArray& nativePath, QFile& file)
{
    const QString source = QDir::toNativeSeparators(QFile::decodeName(nativePath));
    auto cannotOpen = [&](const QString& why) {
        Fail(WithReason(QStringLiteral("ファイルを開けません。\n%1").arg(source), why));
    };
    if (nativePath.isEmpty() || nativePath.contains('\0')) cannotOpen(ReasonForErrno(ENOENT));
    // Opened by its bytes, since a name that is not UTF-8 has no exact
    // QString; only a regular file, so that a FIFO cannot stall the open.
    const int fd = OpenRegularFileDescriptor(nativePath.constData());
    if (fd < 0) {
        const int error = errno;
        cannotOpen(error == EINVAL || error == EISDIR ? QStringLiteral("通常のファイルではありません。") : ReasonForErrno(error));
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        const int error = errno;
        ::close(fd);
        cannotOpen(ReasonForFile(file, error));
    }
    return source;
}

} // namespace decode

Bitmap24 DecodePictureData(const QByteArray& data, int type, Progress* progress)
{
    const char* format = ReaderFormat(type);
    if (!format) throw PictureError(OpenRefusedMessage(QString()).trimmed().toStdString());
    QByteArray bytes = data; // shared, not copied: QBuffer only reads
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return decode::Decode(&buffer, format, QString(), progress);
}

Bitmap24 BitmapFromImage(const QImage& image)
{
    CheckSize(image.size(), QString());
    const int w = image.width();
    const int h = image.height();
    Bitmap24 out;
    try {
        out.SetSizeForOverwrite(w, h);
    } catch (const std::bad_alloc&) {
        Fail(QStringLiteral("画像 (%1x%2) のためのメモリが足りません。").arg(w).arg(h));
    }

    // Alpha is flattened over white: premultiplied c + (255 - a) is exactly
    // the rounded c*a/255 + 255*(1 - a/255) per channel.
    const bool alpha = image.hasAlphaChannel();
    const QImage::Format target = alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    constexpr int kBand = 64; // rows converted at a time, so a huge picture is never held twice
    for (int y0 = 0; y0 < h; y0 += kBand) {
        const int rows = std::min(kBand, h - y0);
        QImage band = image.format() == target ? image : image.copy(0, y0, w, rows).convertToFormat(target);
        if (band.isNull())
            Fail(QStringLiteral("画像 (%1x%2) のためのメモリが足りません。").arg(w).arg(h));
        const int first = image.format() == target ? y0 : 0;
        for (int r = 0; r < rows; ++r)
            Rgb32ToBgr(reinterpret_cast<const QRgb*>(band.constScanLine(first + r)), out.ScanLine(y0 + r), w, alpha);
    }
    return out;
}

QImage ImageFromBitmap(const Bitmap24& bmp)
{
    if (bmp.Empty()) return {};
    QImage image(bmp.Width(), bmp.Height(), QImage::Format_RGB888);
    if (image.isNull())
        Fail(QStringLiteral("画像 (%1x%2) のためのメモリが足りません。").arg(bmp.Width()).arg(bmp.Height()));
    for (int y = 0; y < bmp.Height(); ++y) {
        const unsigned char* src = bmp.ScanLine(y);
        unsigned char* dst = image.scanLine(y);
        for (int x = 0; x < bmp.Width(); ++x, src += 3, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
    return image;
}

void PrepareImageReaders()
{
    // Once: Qt's limit is one unguarded value for the whole process.
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(kAllocationLimitMB); });
}
