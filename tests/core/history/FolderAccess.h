#pragma once

#include <QFile>
#include <QString>

namespace vellmora::test {

// Lets everyone into folder, and lets everyone write there when writable, so
// that a child process that gave up root's rights can work in it.
inline void setFolderAccess(const QString &folder, bool writable)
{
    auto permissions = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                       QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    if (writable)
        permissions |= QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    QFile::setPermissions(folder, permissions);
}

} // namespace vellmora::test
