// What the per-format encoders share.
#pragma once
#include <QByteArray>
#include <QString>

#include "Bitmap24.h"
#include "PictureIO.h"

namespace decode {
bool StepOk(Progress* progress, std::int64_t done, std::int64_t total);
}

namespace encode {

// "画像を…形式に変換できません。" with the library's reason.
[[noreturn]] void EncodeFail(const char* format, const QString& reason);

// The decoders' question to the caller's Progress; never throws.
using decode::StepOk;

QByteArray EncodeJpeg(const Bitmap24& view, Progress* progress);
QByteArray EncodePng(const Bitmap24& view, Progress* progress);
QByteArray EncodeTiff(const Bitmap24& view, Progress* progress);

} // namespace encode
