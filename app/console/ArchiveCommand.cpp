/*
 * Moves old history into the archive, either on the user's command or ahead of a collection that
 * would run short of room. Both ways read the day count from the settings, let HistoryArchive do
 * the work and print its description of the plan. They differ in failure: the command turns it
 * into exit code 1, the automatic way only reports it and returns.
 */
#include "ArchiveCommand.h"

#include "AppSettings.h"
#include "Clock.h"
#include "CommandLine.h"
#include "ConsoleReport.h"
#include "DesktopNotifier.h"
#include "ErrorDisplay.h"
#include "HealthNotice.h"
#include "HistoryArchive.h"
#include "HistoryRoom.h"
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
        // Both calls answer a plan for the same arguments, so a dry run describes its plan through
        // the same path; the flag to describe() tells it whether the move took place.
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

void archiveBeforeCollecting(const AppSettings &settings, QDate today, bool quiet,
                             const HistoryLock &held)
{
    const std::optional<HistoryRoom> room = HistoryRoom::read(settings.csvFile);
    if (!room || room->canTake(kAutoArchiveDays))
        return;
    try {
        const HistoryArchive archive(settings.csvFile);
        // The caller's lock is handed in, since the run already holds it.
        const ArchivePlan plan = archive.archive(today, StrToInt(settings.countLogfiles), held);
        if (plan.movesNothing())
            return;
        const QString text = archive.describe(plan, true);
        if (!quiet)
            ConsoleReport::printLine(stdout, text);
        // quiet silences standard output only; the desktop notice is shown either way.
        showDesktopNotice({u"Older gas meter readings were archived"_s,
                           text + u" The history file had no room left for the next runs."_s, false,
                           false});
    } catch (const std::exception &error) {
        ConsoleReport::printLine(stderr, u"Vellmora: "_s +
                                             errorDisplay::boxText(errorDisplay::messageOf(error)));
    }
}

} // namespace vellmora
