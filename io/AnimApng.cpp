#include "AnimInternal.h"

namespace anim {

std::unique_ptr<Animation> OpenApng(const QByteArray&, const QString&) { return nullptr; }

} // namespace anim
