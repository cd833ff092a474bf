#include "AnimInternal.h"

namespace anim {

std::unique_ptr<Animation> OpenJxl(const QByteArray&, const QString&) { return nullptr; }

} // namespace anim
