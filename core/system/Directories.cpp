#include "Directories.h"

#include "Exceptions.h"
#include "SystemPaths.h"

#include <QDir>
#include <QFileInfo>

namespace vellmora {

namespace {

qsizetype lastDelimiter(const QString &path)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (platform::isPathDelimiter(path[i]))
            return i;
    }
    return -1;
}

// The path up to and including its last delimiter.
QString parentPart(const QString &path)
{
    return path.left(lastDelimiter(path) + 1);
}

bool createFolder(const QString &folder)
{
    return QDir().mkdir(folder);
}

} // namespace

QString ExtractFileDir(const QString &path)
{
    qsizetype end = lastDelimiter(path) + 1;
    if (end > 1 && path[end - 1] == platform::pathSeparator() &&
        !platform::isPathDelimiter(path[end - 2]))
        --end;
    return path.left(end);
}

bool ForceDirectories(const QString &folder)
{
    if (folder.isEmpty())
        throw EInOutError(QStringLiteral("Unable to create directory"), 3);
    QString dir = folder;
    // A root alone ("/") keeps its separator: it is a folder that exists,
    // not empty text.
    if (dir.size() > 1 && dir.back() == platform::pathSeparator())
        dir.chop(1);
    if (QFileInfo(dir).isDir())
        return true;
    const QString parent = parentPart(dir);
    // A name without parent part ends in empty text, which raises: a relative
    // folder would land wherever the program happens to be started.
    if (dir.size() < 3 || parent == dir)
        return createFolder(dir);
    return ForceDirectories(parent) && createFolder(dir);
}

} // namespace vellmora
