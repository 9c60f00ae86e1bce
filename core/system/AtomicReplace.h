#pragma once

#include <QByteArrayView>
#include <QString>

namespace vellmora::platform {

// Replaces the file at path by one holding bytes, in one atomic step: the
// bytes go to a new file in the same folder, reach the disk, and only then
// take the old file's place, so a crash or a full disk leaves either the old
// or the new file, never a mix. A path that is a symbolic link stays a link:
// the file it leads to is replaced. A read-only file or a folder at the path
// is refused, also for an administrator. On Windows, a file that another
// reader holds open is waited for up to two seconds. Answers 0, or the system's error
// code (for systemErrorText) with the old file untouched.
int replaceFileAtomically(const QString &path, QByteArrayView bytes);

} // namespace vellmora::platform
