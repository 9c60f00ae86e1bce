/*
 * Runs a command line tool to its end and collects its exit code and both outputs. The calling
 * thread waits meanwhile, with a limit on the start and another on the run. Callers judge the exit
 * code and can have failureText word the error.
 */
#include "ExternalCommand.h"

#include "Exceptions.h"

#include <QProcess>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kTimeLimitMs = 20'000;

} // namespace

CommandResult runCommand(const QString &program, const QStringList &arguments,
                         const QByteArray &input)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(kTimeLimitMs))
        throw EScheduleError(u"%1 could not be started: %2"_s.arg(program, process.errorString()));
    // Closing the channel after the write gives the tool its end of input; without that, one that
    // reads standard input, such as crontab -, would wait until the time limit.
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(kTimeLimitMs)) {
        process.kill();
        // Waits for the killed process to be gone before the QProcess is destroyed.
        process.waitForFinished();
        throw EScheduleError(
            u"%1 did not answer within %2 seconds"_s.arg(program).arg(kTimeLimitMs / 1000));
    }
    if (process.exitStatus() != QProcess::NormalExit)
        throw EScheduleError(u"%1 crashed"_s.arg(program));
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

QString failureText(const QString &program, const CommandResult &result)
{
    QString text = QString::fromLocal8Bit(result.errors).simplified();
    if (text.isEmpty())
        text = QString::fromLocal8Bit(result.output).simplified();
    if (text.isEmpty())
        text = u"exit code %1"_s.arg(result.exitCode);
    return program + u": "_s + text;
}

} // namespace vellmora
