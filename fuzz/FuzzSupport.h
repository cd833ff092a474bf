// Shared by the fuzz targets: a quiet Qt and the input as bytes.
#pragma once
#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>

// Codec warnings on damaged input are expected by the thousand; printing them
// would cost more than the decoding.
inline void QuietQt()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

inline QByteArray Bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Pictures larger than this are left out: a few bytes can declare a picture
// that takes seconds and a gigabyte to decode, within the limits, and would
// slow the search a thousandfold. The limits themselves are tested by
// tests/hostile.
constexpr qint64 kFuzzMaxPixels = 1'000'000;

// format: a Qt reader format, or empty to let Qt guess from the content.
inline bool TooBigToFuzz(const QByteArray& bytes, const char* format)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    const QSize s = reader.size();
    if (s.isValid() && qint64{s.width()} * s.height() > kFuzzMaxPixels) return true;
    // A GIF's logical screen, which Qt's reader fills whatever the frames say.
    if (bytes.startsWith("GIF") && bytes.size() >= 10) {
        const auto u16 = [&](int at) { return qint64{uchar(bytes[at])} | qint64{uchar(bytes[at + 1])} << 8; };
        return u16(6) * u16(8) > kFuzzMaxPixels;
    }
    return false;
}
