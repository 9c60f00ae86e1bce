#pragma once

#include "Files.h"

#include <QString>

namespace vellmora::test {

enum class InTheWay
{
    Folder,
    ReadOnlyFile
};

// The system's text when a folder, or a read-only file, stands where a file is
// to be written: Windows denies access for both.
inline QString inTheWayText(InTheWay what)
{
#ifdef Q_OS_WIN
    Q_UNUSED(what);
    return platform::systemErrorText(5);
#else
    return what == InTheWay::Folder ? QStringLiteral("Is a directory")
                                    : QStringLiteral("Permission denied");
#endif
}

} // namespace vellmora::test
