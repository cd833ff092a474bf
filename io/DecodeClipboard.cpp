// Clipboard data to a picture: the formats tried, and whose data is trusted.
#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QVariant>
#include <string>

#include "DecodeInternal.h"
#include "PictureIO.h"

const char* const NoClipboardPictureMessage = "クリップボードに画像がありません。";

ClipboardOrigin OriginOf(const QMimeData& data)
{
    // Every platform plugin hands out another program's clipboard through
    // its subclass of this private class; data set in this process is a
    // plain QMimeData (or one of ours).
    return data.inherits("QInternalMimeData") ? ClipboardOrigin::OtherProgram : ClipboardOrigin::ThisProcess;
}

Bitmap24 BitmapFromMimeData(const QMimeData& data, Progress* progress, ClipboardOrigin origin)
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
            if (attempt([&] { result = decode::Decode(&buffer, m.format, source, progress); })) return result;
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
