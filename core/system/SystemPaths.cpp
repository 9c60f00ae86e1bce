#include "SystemPaths.h"

#include <QCoreApplication>
#include <QDir>

namespace vellmora::platform {

QChar pathSeparator()
{
#ifdef Q_OS_WIN
    return u'\\';
#else
    return u'/';
#endif
}

bool isPathDelimiter(QChar c)
{
#ifdef Q_OS_WIN
    return c == u'\\' || c == u':';
#else
    return c == u'/';
#endif
}

QString extendedLengthPath(const QString &absolutePath)
{
    QString path = absolutePath;
    path.replace(u'/', u'\\');
    const QString prefix = QStringLiteral("\\\\?\\");
    if (path.startsWith(prefix))
        return path;
    if (path.startsWith(QStringLiteral("\\\\")))
        return prefix + QStringLiteral("UNC") + path.mid(1);
    return prefix + path;
}

QString executableFolder()
{
    // applicationDirPath() resolves links on Linux (it reads /proc/self/exe).
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + pathSeparator();
}

QString defaultDownloadFolder()
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\Temp\\Gas\\");
#else
    return QDir::homePath() + QStringLiteral("/Gas/");
#endif
}

QString defaultHistoryFile()
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\Temp\\Gas\\Values.csv");
#else
    return QDir::homePath() + QStringLiteral("/Gas/Values.csv");
#endif
}

} // namespace vellmora::platform
