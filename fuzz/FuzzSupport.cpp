#include "FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace vellmora::fuzz {

namespace {

QString scratchFolder()
{
    const QString shm = QStringLiteral("/dev/shm");
    return QDir(shm).exists() ? shm : QDir::tempPath();
}

} // namespace

ScratchFile::ScratchFile(const std::uint8_t *data, std::size_t size, const char *suffix)
    : m_path(scratchFolder() +
             QStringLiteral("/vellmora-fuzz-%1%2").arg(::getpid()).arg(QLatin1StringView(suffix)))
{
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size)) !=
            static_cast<qint64>(size))
        fail("cannot write the scratch file");
}

ScratchFile::~ScratchFile()
{
    QFile::remove(m_path);
}

void fail(const char *what)
{
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
}

} // namespace vellmora::fuzz
