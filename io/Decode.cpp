#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QMimeData>
#include <QVariant>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <unistd.h>

#include "DecodeInternal.h"
#include "Formats.h"
#include "PictureIO.h"
#include "RegularFile.h"

const char* const NoClipboardPictureMessage = "クリップボードに画像がありません。";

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
    default: return nullptr;
    }
}

using decode::Fail;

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

Bitmap24 DecodeBmp(const decode::Input& in)
{
    QImageReader::setAllocationLimit(kAllocationLimitMB);
    EndWatch watch(in.device);
    QImageReader reader(&watch, "bmp");
    // The type comes from the name alone: no sniffing, no fallback to another codec.
    reader.setDecideFormatFromContent(false);
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);
    const QSize declared = reader.size();
    if (declared.isValid()) decode::CheckSize(declared.width(), declared.height(), in);
    QImage image;
    if (!reader.read(&image)) decode::FailUnreadable(in, reader.errorString().toStdString());
    if (watch.CutShort()) decode::FailCutShort(in);
    decode::CheckSize(image.width(), image.height(), in);
    return BitmapFromImage(image);
}

// Each type to its own library; BMP to Qt's reader.
Bitmap24 Decode(QIODevice* device, const char* format, const QString& source, Progress* progress,
                std::int64_t maxPixels = MaxPicturePixels)
{
    const decode::Input in{device, source, progress, maxPixels};
    if (!device->isSequential() && device->size() == 0) decode::FailUnreadable(in, "ファイルが空です。");
    if (std::strcmp(format, "jpeg") == 0) return decode::DecodeJpeg(in);
    if (std::strcmp(format, "png") == 0) return decode::DecodePng(in);
    if (std::strcmp(format, "tiff") == 0) return decode::DecodeTiff(in);
    if (std::strcmp(format, "gif") == 0) return decode::DecodeGif(in);
    return DecodeBmp(in);
}

} // namespace

Bitmap24 CnvToBmp(const QString& path, int type, Progress* progress)
{
    return DecodePictureFile(QFile::encodeName(path), type, progress);
}

Bitmap24 DecodePictureFile(const QByteArray& nativePath, int type, Progress* progress)
{
    const char* format = ReaderFormat(type);
    if (!format) throw PictureError(OpenRefusedMessage);
    const QString source = QDir::toNativeSeparators(QFile::decodeName(nativePath));
    auto cannotOpen = [&](const QString& why) { Fail(QStringLiteral("ファイルを開けません。\n%1\n%2").arg(source, why)); };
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
    return Decode(&file, format, source, progress);
}

Bitmap24 DecodePictureData(const QByteArray& data, int type, std::int64_t maxPixels)
{
    const char* format = ReaderFormat(type);
    if (!format) throw PictureError(OpenRefusedMessage);
    QByteArray bytes = data; // shared, not copied: QBuffer only reads
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return Decode(&buffer, format, QString(), nullptr, maxPixels);
}

Bitmap24 BitmapFromImage(const QImage& image)
{
    decode::CheckSize(image.width(), image.height(), QString());
    const int w = image.width();
    const int h = image.height();
    Bitmap24 out;
    try {
        out.SetSize(w, h);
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

ClipboardOrigin OriginOf(const QMimeData& data)
{
    // Every platform plugin hands out another program's clipboard through
    // its subclass of this private class; data set in this process is a
    // plain QMimeData (or one of ours).
    return data.inherits("QInternalMimeData") ? ClipboardOrigin::OtherProgram : ClipboardOrigin::ThisProcess;
}

Bitmap24 BitmapFromMimeData(const QMimeData& data, Progress* progress, ClipboardOrigin origin, std::int64_t maxPixels)
{
    const bool qtImageTrusted = origin == ClipboardOrigin::ThisProcess;
    static const struct {
        const char* mime;
        const char* format;
    } kMimeFormats[] = {
        {"image/png", "png"},   {"image/bmp", "bmp"},   {"image/x-bmp", "bmp"}, {"image/x-ms-bmp", "bmp"},
        {"image/jpeg", "jpeg"}, {"image/gif", "gif"},   {"image/tiff", "tiff"},
    };
    const QString qtImage = QStringLiteral("application/x-qt-image");
    // Tried in the data's own order; when every picture fails, the first failure is reported.
    std::string firstError;
    auto attempt = [&](auto&& fn) -> bool {
        try {
            fn();
            return true;
        } catch (const PictureCancelled&) {
            throw;
        } catch (const PictureError& e) {
            if (firstError.empty()) firstError = e.what();
            return false;
        }
    };
    Bitmap24 result;
    for (const QString& mime : data.formats()) {
        if (mime == qtImage) {
            if (!qtImageTrusted) continue;
            const QImage image = qvariant_cast<QImage>(data.imageData());
            if (!image.isNull() && attempt([&] { result = BitmapFromImage(image); })) return result;
            continue;
        }
        for (const auto& m : kMimeFormats) {
            if (mime.compare(QLatin1StringView(m.mime), Qt::CaseInsensitive) != 0) continue;
            QByteArray bytes = data.data(mime);
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            const QString source = QStringLiteral("クリップボード (%1)").arg(mime);
            if (attempt([&] { result = Decode(&buffer, m.format, source, progress, maxPixels); })) return result;
            break;
        }
    }
    // Platform clipboards may offer a picture only through the image conversion.
    if (qtImageTrusted && firstError.empty() && data.hasImage()) {
        const QImage image = qvariant_cast<QImage>(data.imageData());
        if (!image.isNull() && attempt([&] { result = BitmapFromImage(image); })) return result;
    }
    if (!firstError.empty()) throw PictureError(firstError);
    throw PictureError(NoClipboardPictureMessage);
}
