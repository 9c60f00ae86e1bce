#include "SystemPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#ifndef Q_OS_WIN
#include <pwd.h>
#include <unistd.h>
#include <vector>
#endif

namespace vellmora::platform {

#ifndef Q_OS_WIN
namespace {

// The user's home folder also when HOME is not set, as for a run from a timer
// with an empty environment; QDir::homePath() would give "/" then.
QString homeFolder()
{
    if (!qEnvironmentVariableIsEmpty("HOME"))
        return QDir::homePath();
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir)
        return QDir::cleanPath(QFile::decodeName(found->pw_dir));
    return QDir::homePath();
}

} // namespace
#endif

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
    return homeFolder() + QStringLiteral("/Gas/");
#endif
}

QString defaultHistoryFile()
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\Temp\\Gas\\Values.csv");
#else
    return homeFolder() + QStringLiteral("/Gas/Values.csv");
#endif
}

} // namespace vellmora::platform
