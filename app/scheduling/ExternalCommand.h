#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vellmora {

// What a finished command gave back.
struct CommandResult
{
    int exitCode = 0;
    QByteArray output;
    QByteArray errors;
};

// Runs program with arguments, writes input to its standard input and waits
// for it to end, at most a few seconds, so that a hanging tool never hangs
// the window. Raises EScheduleError when it cannot start, crashes or takes
// too long; a non-zero exit code is the caller's to judge.
CommandResult runCommand(const QString &program, const QStringList &arguments,
                         const QByteArray &input = {});

// A command's own words for why it failed, on one line: its standard error,
// else its output, else its exit code.
QString failureText(const QString &program, const CommandResult &result);

} // namespace vellmora
