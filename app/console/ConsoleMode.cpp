#include "ConsoleMode.h"

#include "AppSettings.h"
#include "Clock.h"
#include "CommandLine.h"
#include "Console.h"
#include "ConsoleReport.h"
#include "ConsumptionReport.h"
#include "ErrorDisplay.h"
#include "FormatSettings.h"
#include "IniFile.h"
#include "ValueHistory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <optional>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kSucceeded = 0;
constexpr int kRunFailed = 1;
constexpr int kUsageError = 2;

int usageError(const QString &text)
{
    ConsoleReport::printLine(stderr, u"Vellmora: "_s + text);
    return kUsageError;
}

// The settings file that command names, or config.ini beside the program;
// none when the named file is not there: a typing error, not a wish for the
// defaults.
std::optional<QString> settingsFileOf(const CommandLine &command)
{
    if (command.configFile.isEmpty())
        return settingsFilePath();
    if (!QFileInfo(command.configFile).isFile())
        return std::nullopt;
    return command.configFile;
}

int collect(const CommandLine &command, const QString &settingsFile)
{
    const AppSettings settings = AppSettings::read(IniFile(settingsFile));

    ConsoleReport report(stdout, stderr, command.quiet, platform::isTerminal(stderr));
    const SystemClock clock;
    ValueHistory history;
    QString failure;
    try {
        CollectionRun(history, FormatSettings::fromSystem(), clock, report)
            .run({settings.url, settings.countLogfiles, settings.log, settings.csvFile});
        return kSucceeded;
    } catch (const std::exception &error) {
        failure = errorDisplay::messageOf(error);
    }
    report.runFailed(errorDisplay::boxText(failure));
    return kRunFailed;
}

} // namespace

int runConsoleMode(int argc, char *argv[])
{
    platform::attachParentConsole();
    platform::keepRunningWhenOutputCloses();

    const QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(u"Vellmora"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(VELLMORA_VERSION));

    const CommandLine command = CommandLine::parse(QCoreApplication::arguments());
    switch (command.action) {
    case CommandLine::Action::Collect:
    case CommandLine::Action::Report: {
        const std::optional<QString> settingsFile = settingsFileOf(command);
        if (!settingsFile)
            return usageError(u"The settings file \"%1\" does not exist."_s.arg(
                QDir::toNativeSeparators(command.configFile)));
        if (command.action == CommandLine::Action::Report)
            return runReport(command, *settingsFile);
        return collect(command, *settingsFile);
    }
    case CommandLine::Action::Help:
    case CommandLine::Action::Version:
        std::fputs(command.text.toLocal8Bit().constData(), stdout);
        return kSucceeded;
    case CommandLine::Action::UsageError:
        return usageError(command.text);
    case CommandLine::Action::Window:
        break;
    }
    return usageError(u"No option given."_s);
}

} // namespace vellmora
