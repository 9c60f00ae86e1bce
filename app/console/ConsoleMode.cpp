#include "ConsoleMode.h"

#include "AppSettings.h"
#include "Clock.h"
#include "CommandLine.h"
#include "Console.h"
#include "ConsoleReport.h"
#include "ErrorDisplay.h"
#include "FormatSettings.h"
#include "IniFile.h"
#include "ValueHistory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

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

int collect(const CommandLine &command)
{
    // A file named on the command line that is not there is a typing error,
    // not a wish for the defaults.
    if (!command.configFile.isEmpty() && !QFileInfo(command.configFile).isFile())
        return usageError(u"The settings file \"%1\" does not exist."_s.arg(
            QDir::toNativeSeparators(command.configFile)));
    const AppSettings settings = AppSettings::read(
        IniFile(command.configFile.isEmpty() ? settingsFilePath() : command.configFile));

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
        return collect(command);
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
