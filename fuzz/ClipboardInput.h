// Clipboard contents made from fuzz input bytes, shared by the fuzz target
// and the regression test that replays its findings.
//
// Layout: byte 0 gives the number of entries (1 + b % 4); each entry is a
// kind byte, a 16-bit little-endian length (not for the last entry, which
// takes the rest) and its bytes. The kinds are the picture types the reader
// knows, spellings it must not know, text, and Qt's own image, either built
// from the bytes in any pixel format or given as raw bytes.
#pragma once
#include <QImage>
#include <QList>
#include <QMimeData>
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace clipinput {

inline const char* const kMime[] = {
    "image/png",  "image/bmp", "image/x-bmp", "image/x-ms-bmp", "image/jpeg", "image/gif",
    "image/tiff", "IMAGE/PNG", "text/plain",  "text/uri-list",  "image/webp", "application/octet-stream",
};
constexpr int kMimeCount = sizeof kMime / sizeof *kMime;
constexpr int kQtImage = kMimeCount;          // setImageData with a QImage made from the bytes
constexpr int kQtImageBytes = kMimeCount + 1; // raw bytes under Qt's image format
constexpr int kKinds = kMimeCount + 2;

// A picture in any of Qt's pixel formats: 3 header bytes (width, height,
// format), then the pixels and, for the indexed formats, the colours.
inline QImage ImageFrom(const QByteArray& b)
{
    if (b.size() < 3) return {};
    const int w = static_cast<unsigned char>(b[0]);
    const int h = static_cast<unsigned char>(b[1]);
    const auto format =
        static_cast<QImage::Format>(1 + static_cast<unsigned char>(b[2]) % (QImage::NImageFormats - 1));
    QImage image(w, h, format);
    if (image.isNull()) return image;
    const QByteArray body = b.mid(3);
    if (body.isEmpty()) {
        image.fill(0);
    } else {
        uchar* bits = image.bits();
        for (qsizetype i = 0; i < image.sizeInBytes(); ++i) bits[i] = static_cast<uchar>(body[i % body.size()]);
    }
    if (format == QImage::Format_Indexed8 || format == QImage::Format_Mono || format == QImage::Format_MonoLSB) {
        // A short table leaves indices without a colour, as in a damaged picture.
        QList<QRgb> table;
        for (qsizetype i = 0; i + 3 < body.size() && table.size() < 256; i += 4)
            table << qRgba(body[i], body[i + 1], body[i + 2], body[i + 3]);
        image.setColorTable(table);
    }
    return image;
}

inline void Fill(QMimeData& mime, const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return;
    std::size_t at = 1;
    const int entries = 1 + data[0] % 4;
    for (int e = 0; e < entries && at < size; ++e) {
        const int kind = data[at++] % kKinds;
        std::size_t len = size - at;
        if (e + 1 < entries && at + 2 <= size) {
            len = std::min<std::size_t>(data[at] | (data[at + 1] << 8), size - at - 2);
            at += 2;
        }
        const QByteArray bytes(reinterpret_cast<const char*>(data + at), static_cast<qsizetype>(len));
        at += len;
        if (kind == kQtImage) mime.setImageData(ImageFrom(bytes));
        else if (kind == kQtImageBytes) mime.setData(QStringLiteral("application/x-qt-image"), bytes);
        else mime.setData(QString::fromLatin1(kMime[kind]), bytes);
    }
}

} // namespace clipinput
