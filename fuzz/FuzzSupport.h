// Shared by the fuzz targets: a quiet Qt, the input as bytes and the size
// of picture worth decoding.
#pragma once
#include <QByteArray>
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

// The decoders refuse pictures above this many pixels (through a
// DecodeBudget), from their own header checks, before anything is allocated
// for them: a few bytes can declare a picture that takes a gigabyte and
// seconds to decode within the real limits, and each such input would slow
// the search a thousandfold. The real limits are tested by tests/hostile.
constexpr std::int64_t kFuzzMaxPixels = 1 << 18;
