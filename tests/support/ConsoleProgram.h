#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

namespace vellmora::test {

// Console output as the program writes it: text mode ends lines in CR LF on
// Windows.
inline QByteArray consoleText(QByteArray text)
{
#ifdef Q_OS_WIN
    text.replace("\n", "\r\n");
#endif
    return text;
}

// The environment of a program started with nothing inherited: no HOME, no
// DISPLAY, no locale. On Windows only PATH, where the DLLs are, and
// SystemRoot, without which Winsock does not start, come along.
inline QProcessEnvironment bareEnvironment()
{
    QProcessEnvironment environment;
#ifdef Q_OS_WIN
    for (const char *name : {"PATH", "SystemRoot"})
        environment.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
#endif
    return environment;
}

} // namespace vellmora::test
