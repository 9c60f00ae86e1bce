#include "ArchiveCommand.h"

#include "AppSettings.h"
#include "Clock.h"
#include "CommandLine.h"
#include "ConsoleReport.h"
#include "ErrorDisplay.h"
#include "HistoryArchive.h"
#include "IniFile.h"
#include "StrToInt.h"

#include <cstdio>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

int runArchive(const CommandLine &command, const QString &settingsFile)
{
    try {
        const AppSettings settings = AppSettings::read(IniFile(settingsFile));
        const qint32 reachDays = StrToInt(settings.countLogfiles);
        const HistoryArchive archive(settings.csvFile);
        const QDate today = SystemClock().today();
        const ArchivePlan plan =
            command.dryRun ? archive.plan(today, reachDays) : archive.archive(today, reachDays);
        ConsoleReport::printLine(stdout, archive.describe(plan, !command.dryRun));
        return 0;
    } catch (const std::exception &error) {
        ConsoleReport::printLine(stderr, u"Vellmora: "_s +
                                             errorDisplay::boxText(errorDisplay::messageOf(error)));
        return 1;
    }
}

} // namespace vellmora
