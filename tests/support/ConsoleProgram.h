#pragma once

#include "TempDir.h"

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

// The date daysBack days before today, as the program forms it.
QByteArray day(int daysBack);

// What the program asks the device for to get the data file of that day.
QByteArray dataTarget(int daysBack);

// A [MAIN] section that collects from url into historyFile, downloading the
// day files of the last dayCount days into logFolder.
QString mainSection(const QString &url, const QString &dayCount, const QString &logFolder,
                    const QString &historyFile);

// executable copied alone into folder, so that the program finds nothing
// beside it but what a test puts there. Answers the copy's path; empty when
// it could not be copied.
QString copyProgram(const QString &executable, const TempDir &folder);

// A run of the program as it ended: an exit code of -1 when it crashed or did
// not end within 60 s.
struct Finished
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Starts program with arguments in workingFolder (empty: the test's own).
void startProgram(QProcess &process, const QString &program, const QStringList &arguments,
                  const QString &workingFolder,
                  const QProcessEnvironment &environment = bareEnvironment());
Finished finish(QProcess &process);
Finished runProgram(const QString &program, const QStringList &arguments,
                    const QString &workingFolder);

} // namespace vellmora::test
