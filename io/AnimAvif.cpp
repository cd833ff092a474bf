#include "AnimInternal.h"

namespace anim {

std::unique_ptr<Animation> OpenAvif(const QByteArray&, const QString&) { return nullptr; }

} // namespace anim
