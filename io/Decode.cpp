#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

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
    switch (type) {
    case PicBmp: return "bmp";
    case PicJpg: return "jpeg";
    case PicTif: return "tiff";
    case PicGif: return "gif";
    case PicPng: return "png";
    case PicWebp: return "webp";
    case PicAvif: return "avif";
    case PicHeic: return "heic";
    case PicJxl: return "jxl";
    default: return nullptr;
    }
}

using decode::Fail;

void CheckSize(QSize size, const QString& source) { decode::CheckSize(size.width(), size.height(), source); }

// Passes the reads through and notes when the decoder wanted more than there
// is: the BMP reader fills the rest of a file cut short with black and
// reports success, and asks for exact sizes (rows), so any short read counts.
class EndWatch : public QIODevice {
public:
    explicit EndWatch(QIODevice* source) : source_(source) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    bool CutShort() const { return cutShort_; }
    bool isSequential() const override { return source_->isSequential(); }
    qint64 size() const override { return source_->size(); }
    bool seek(qint64 pos) override { return QIODevice::seek(pos) && source_->seek(pos); }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        const qint64 n = source_->read(data, max);
        if (max > 0 && n < max) cutShort_ = true;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice* source_;
    bool cutShort_ = false;
};

Bitmap24 DecodeBmp(QIODevice* device, const QString& source)
{
    QImageReader::setAllocationLimit(kAllocationLimitMB);
    EndWatch watch(device);
    QImageReader reader(&watch, "bmp");
    // The type comes from the name alone: no sniffing, no fallback to another codec.
    reader.setDecideFormatFromContent(false);
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);
    const QSize declared = reader.size();
    if (declared.isValid()) CheckSize(declared, source);
    QImage image;
    if (!reader.read(&image))
        Fail(WithReason(QStringLiteral("画像を読み込めません。") + decode::Where(source), reader.errorString()));
    if (watch.CutShort())
        Fail(QStringLiteral("画像のデータが途中で切れています。%1").arg(source.isEmpty() ? source : "\n" + source));
    CheckSize(image.size(), source);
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
    return DecodeBmp(device, source);
}

} // namespace decode

Bitmap24 CnvToBmp(const QString& path, int type, Progress* progress)
{
    return DecodePictureFile(QFile::encodeName(path), type, progress);
}

Bitmap24 DecodePictureFile(const QByteArray& nativePath, int type, Progress* progress)
{
    const char* format = ReaderFormat(type);
    if (!format) throw PictureError(OpenRefusedMessage);
    const QString source = QDir::toNativeSeparators(QFile::decodeName(nativePath));
    auto cannotOpen = [&](const QString& why) {
        Fail(WithReason(QStringLiteral("ファイルを開けません。\n%1").arg(source), why));
    };
    if (nativePath.isEmpty() || nativePath.contains('\0')) cannotOpen(qt_error_string(ENOENT));
    // Opened by its bytes, since a name that is not UTF-8 has no exact
    // QString; only a regular file, so that a FIFO cannot stall the open.
    const int fd = OpenRegularFileDescriptor(nativePath.constData());
    if (fd < 0) {
        const int error = errno;
        cannotOpen(error == EINVAL || error == EISDIR ? QStringLiteral("通常のファイルではありません。") : qt_error_string(error));
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        cannotOpen(file.errorString());
    }
    return decode::Decode(&file, format, source, progress);
}

Bitmap24 DecodePictureData(const QByteArray& data, int type)
{
    const char* format = ReaderFormat(type);
    if (!format) throw PictureError(OpenRefusedMessage);
    QByteArray bytes = data; // shared, not copied: QBuffer only reads
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return decode::Decode(&buffer, format, QString(), nullptr);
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
        for (int r = 0; r < rows; ++r) {
            const QRgb* src = reinterpret_cast<const QRgb*>(band.constScanLine(first + r));
            unsigned char* dst = out.ScanLine(y0 + r);
            for (int x = 0; x < w; ++x, dst += 3) {
                const QRgb p = src[x];
                const int fill = alpha ? 255 - qAlpha(p) : 0;
                dst[0] = static_cast<unsigned char>(qBlue(p) + fill);
                dst[1] = static_cast<unsigned char>(qGreen(p) + fill);
                dst[2] = static_cast<unsigned char>(qRed(p) + fill);
            }
        }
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
