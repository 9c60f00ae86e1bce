/*
 * Runs a console program as a separate process and gathers its exit code and output, with helpers
 * for its settings text and a lone copy of it. startProgram does not wait for the end, so a test
 * can act meanwhile and call finish later; runProgram does both in one go.
 */
#include "ConsoleProgram.h"

#include "Clock.h"

#include <QFile>
#include <QFileInfo>

namespace vellmora::test {

QByteArray day(int daysBack)
{
    return dayDate(SystemClock(), daysBack).toLatin1();
}

QByteArray dataTarget(int daysBack)
{
    return "/data/data_" + day(daysBack) + ".csv";
}

QString mainSection(const QString &url, const QString &dayCount, const QString &logFolder,
                    const QString &historyFile)
{
    // One arg call fills all four markers in a single pass, so a "%20" inside the URL is not taken
    // for a marker.
    return QStringLiteral("[MAIN]\r\nURL=%1\r\nCountLogfiles=%2\r\nLog=%3\r\nCsvFile=%4\r\n")
        .arg(url, dayCount, logFolder, historyFile);
}

QString copyProgram(const QString &executable, const TempDir &folder)
{
    const QString copy = folder.file(QFileInfo(executable).fileName());
    return QFile::copy(executable, copy) ? copy : QString();
}

void startProgram(QProcess &process, const QString &program, const QStringList &arguments,
                  const QString &workingFolder, const QProcessEnvironment &environment)
{
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingFolder);
    process.start();
}

Finished finish(QProcess &process)
{
    Finished finished;
    // A program that never started also ends up here, with exit code -1 and empty output.
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit) {
        // Told here, since a test sees no more than an exit code of -1.
        qWarning("%s %s: %s, exit code 0x%x, error output: %s", qPrintable(process.program()),
                 qPrintable(process.arguments().join(u' ')), qPrintable(process.errorString()),
                 static_cast<unsigned>(process.exitCode()),
                 process.readAllStandardError().constData());
        return finished;
    }
    finished.exitCode = process.exitCode();
    finished.out = process.readAllStandardOutput();
    finished.err = process.readAllStandardError();
    return finished;
}

Finished runProgram(const QString &program, const QStringList &arguments,
                    const QString &workingFolder)
{
    // Destroyed on return, which kills a program still running after the wait ran out.
    QProcess process;
    startProgram(process, program, arguments, workingFolder);
    return finish(process);
}

} // namespace vellmora::test
