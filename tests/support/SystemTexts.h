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

// The system's text when a file that is being written is opened for writing
// again: Windows' sharing violation, or the lock that Linux takes.
inline QString inUseText()
{
#ifdef Q_OS_WIN
    return platform::systemErrorText(32);
#else
    return QStringLiteral("Device or resource busy");
#endif
}

} // namespace vellmora::test
