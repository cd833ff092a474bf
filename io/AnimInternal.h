// What the per-format animation readers share.
#pragma once
#include <QByteArray>
#include <QString>
#include <memory>

#include "Animation.h"

namespace anim {

// Each reader takes the whole file and returns nullptr when it holds a still
// picture (one frame) or when its first frame cannot be read: the still path
// then reads it, with its own message for what is wrong.
std::unique_ptr<Animation> OpenGif(const QByteArray& data, const QString& source);
std::unique_ptr<Animation> OpenWebp(const QByteArray& data, const QString& source);
std::unique_ptr<Animation> OpenApng(const QByteArray& data, const QString& source);
std::unique_ptr<Animation> OpenAvif(const QByteArray& data, const QString& source);
std::unique_ptr<Animation> OpenJxl(const QByteArray& data, const QString& source);

} // namespace anim
