#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace vellmora::test {

// A fresh folder per test, removed with everything in it afterwards.
class TempDir
{
public:
    TempDir();

    // The folder's path with a final separator, in the system's own form
    // (backslashes on Windows).
    QString path() const;
    // path() + name, its "/" made the system's separator.
    QString file(const QString &name) const;

    // Writes bytes to path() + name (creating folders) and answers the path.
    QString write(const QString &name, const QByteArray &bytes) const;
    // The bytes of path() + name; empty when it cannot be read.
    QByteArray read(const QString &name) const;

private:
    QTemporaryDir m_dir;
};

// lines as UTF-8, each ended by CR LF, as a history file holds them.
QByteArray crlfLines(const QStringList &lines);

// The bytes of a fixture file below tests/data.
QByteArray fixture(const QString &name);
// The path of a fixture file below tests/data.
QString fixturePath(const QString &name);

} // namespace vellmora::test
