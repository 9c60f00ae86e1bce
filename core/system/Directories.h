#pragma once

#include <QString>

namespace vellmora {

// The folder part of path: everything up to its last path delimiter
// (platform::isPathDelimiter). That delimiter is left out unless it is the
// first character or follows another delimiter, so a file directly in a root
// keeps the root ("C:\", "/"). Empty when path has no delimiter.
QString ExtractFileDir(const QString &path);

// Makes folder exist, creating missing parent folders first, and answers
// whether it exists afterwards. Empty text raises EInOutError "Unable to
// create directory" (error code 3). A folder that cannot be created answers
// false and raises nothing.
bool ForceDirectories(const QString &folder);

} // namespace vellmora
