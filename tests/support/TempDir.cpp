/*
 * Gives a test its own folder, with helpers that build native paths in it and write and read whole
 * files. Paths go through file(), which builds on path(), so writing and reading a name reach the
 * same place. Fixtures lie outside that folder and are only read.
 */
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace vellmora::test {

TempDir::TempDir()
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
}

// Native separators, as a user would type the path: on Windows the program
// splits paths at backslashes only.
QString TempDir::path() const
{
    return QDir::toNativeSeparators(m_dir.path()) + QDir::separator();
}

QString TempDir::file(const QString &name) const
{
    // On Windows "a/b.txt" becomes "a\b.txt" behind the folder's path.
    return path() + QDir::toNativeSeparators(name);
}

QString TempDir::write(const QString &name, const QByteArray &bytes) const
{
    const QString target = file(name);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile out(target);
    // Truncate drops older, longer content; a short write counts as failure too.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write a test file");
    return target;
}

QByteArray crlfLines(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toUtf8() + "\r\n";
    return bytes;
}

QByteArray TempDir::read(const QString &name) const
{
    QFile in(file(name));
    // A missing file looks like an empty one here, whereas fixture() throws.
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return in.readAll();
}

QByteArray fixture(const QString &name)
{
    QFile in(fixturePath(name));
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing fixture");
    return in.readAll();
}

QString fixturePath(const QString &name)
{
    return QStringLiteral(VELLMORA_TEST_DATA_DIR "/") + name;
}

} // namespace vellmora::test
