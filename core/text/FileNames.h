#pragma once

#include <QString>

namespace vellmora {

// The part of FileName from its last "." on, "." included; empty when there
// is no "." or when a "\" or ":" follows the last one. "/" does not count as
// a folder separator here, on any system.
QString ExtractFileExt(const QString &FileName);

} // namespace vellmora
