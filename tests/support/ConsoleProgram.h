#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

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

// How a program that a test ran ended, and what it printed.
struct ProgramRun
{
    int exitCode = -1; // -1 when it did not end by itself within a minute
    QByteArray out;
    QByteArray err;
};

// Runs program with arguments in environment and waits for it to end.
inline ProgramRun runProgram(const QString &program, const QStringList &arguments,
                             const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
    process.start();
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

} // namespace vellmora::test
