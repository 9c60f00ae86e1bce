#include "SettingsSecrets.h"

#include "IniDocument.h"

#include <QFile>
#include <array>
#include <utility>

#ifndef Q_OS_WIN
#include "FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace vellmora {

bool holdsSecret(const IniDocument &document)
{
    static constexpr std::array<std::pair<QStringView, QStringView>, 4> kSecrets{{
        {u"MQTT", u"Password"},
        {u"INFLUX", u"Token"},
        {u"INFLUX", u"Password"},
        {u"HOMEASSISTANT", u"Token"},
    }};
    for (const auto &[section, key] : kSecrets) {
        if (!document.value(section, key).value_or(QString()).isEmpty())
            return true;
    }
    return false;
}

int restrictToOwner(const QString &path)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return 0;
#else
    constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
    const QByteArray name = QFile::encodeName(path);
    struct stat status
    {};
    if (::stat(name.constData(), &status) != 0) {
        if (errno != ENOENT)
            return errno;
        // Created with the mode at once: the umask can only take bits away.
        const FileDescriptor file(
            ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnly));
        // A dangling link stays as it is: the replace writes the file it names.
        return file.get() < 0 && errno != EEXIST ? errno : 0;
    }
    if ((status.st_mode & S_IWUSR) == 0 || (status.st_mode & 07777) == kOwnerOnly)
        return 0;
    return ::chmod(name.constData(), kOwnerOnly) == 0 ? 0 : errno;
#endif
}

} // namespace vellmora
