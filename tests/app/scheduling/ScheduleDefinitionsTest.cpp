/*
 * Checks the texts that a daily collection job becomes for each scheduler: systemd units, a
 * crontab line and the XML of a Windows task. The builders take a ScheduledJob and return a
 * string, so these tests compare texts and register nothing with the system. Where a text holds
 * the time of day, the matching parser reads it back, which ties the two directions together. The
 * first tests cover the job's own parts, its time and folder id, and the last one the rule that
 * tells an hourly start whether it has to collect.
 */
#include "CollectionStatus.h"
#include "CrontabTable.h"
#include "DailyCollection.h"
#include "Exceptions.h"
#include "QtPrinters.h"
#include "ScheduledJob.h"
#include "SystemdUnits.h"
#include "TaskDefinition.h"
#include "TempDir.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vellmora;

namespace {

// The job as the system's scheduler gets it, the program's path as given (a
// Linux path stays one when the test runs on Windows).
ScheduledJob jobFor(const QString &program, QTime time = QTime(7, 0))
{
    ScheduledJob job;
    job.program = program;
    job.arguments = {u"--collect"_s};
    job.time = time;
    job.environment = {{u"LANG"_s, u"de_DE.UTF-8"_s}};
    // The id comes from the folder, not from the program file. The path needs a slash: without one
    // lastIndexOf() gives -1, which first() does not allow.
    job.id = folderId(program.first(program.lastIndexOf(u'/')));
    return job;
}

} // namespace

TEST(ScheduledJob, readsTimesOfDayAndNothingElse)
{
    // An invalid QTime() marks a text that must be refused. The hour may have one digit, the
    // minute needs two, and nothing may stand before or after them.
    const std::pair<const char16_t *, QTime> cases[] = {
        {u"07:00", QTime(7, 0)}, {u"7:05", QTime(7, 5)},
        {u"00:00", QTime(0, 0)}, {u"23:59", QTime(23, 59)},
        {u"24:00", QTime()},     {u"12:60", QTime()},
        {u"7", QTime()},         {u"07:0", QTime()},
        {u"007:00", QTime()},    {u"07:00:00", QTime()},
        {u" 7:00", QTime()},     {u"-1:00", QTime()},
        {u"7.00", QTime()},      {u"", QTime()},
        {u"\u0667:00", QTime()}, // Arabic-Indic seven
    };
    for (const auto &[text, time] : cases) {
        const std::optional<QTime> parsed = parseTimeOfDay(QStringView(text));
        // A refusal is an empty optional; value_or() turns it into the invalid QTime of the table,
        // so one comparison serves both kinds of case.
        EXPECT_EQ(parsed.value_or(QTime()), time) << QString::fromUtf16(text).toStdString();
    }
}

TEST(ScheduledJob, collectsWithTheSettingsFileAndKeepsWholeMinutes)
{
    const test::TempDir dir;
    const QString program = dir.file(u"Vellmora/Vellmora"_s);
    const QString settings = dir.file(u"gas.ini"_s);
    // The seconds are there to be dropped, not rounded: 06:30:45 has to become 06:30, as a crontab
    // line has no field for seconds.
    const ScheduledJob job = ScheduledJob::collect(program, settings, QTime(6, 30, 45), {});
    EXPECT_EQ(job.program, QFileInfo(program).absoluteFilePath());
    EXPECT_EQ(job.arguments,
              (QStringList{u"--collect"_s, u"--config"_s, QFileInfo(settings).absoluteFilePath()}));
    EXPECT_EQ(job.time, QTime(6, 30));
    // The id must be that of the folder around the program, the same value folderId() gives for
    // the folder alone.
    EXPECT_EQ(job.id, folderId(dir.file(u"Vellmora"_s)));
}

// The id names the unit, the crontab line and the task, so two spellings of one folder must give
// one id, or a job set under one spelling would not be found under the other.
TEST(ScheduledJob, folderIdTellsFoldersApartButNotTheirSpellings)
{
    EXPECT_EQ(folderId(u"/opt/Vellmora"_s), folderId(u"/opt/Vellmora/"_s));
    EXPECT_EQ(folderId(u"/opt/Vellmora"_s), folderId(u"/opt/./Vellmora"_s));
    EXPECT_NE(folderId(u"/opt/Vellmora"_s), folderId(u"/opt/Vellmora 2"_s));
    EXPECT_EQ(folderId(u"/opt/Vellmora"_s).size(), 8);
}

TEST(SystemdUnits, quoteEveryArgumentAsSystemdReadsIt)
{
    // Inside the quotes systemd still expands % as a specifier and $ as a variable, so both are
    // doubled; quotes and backslashes get a backslash. An argument that needs no quoting is quoted
    // as well.
    const std::pair<QString, QString> cases[] = {
        {u"/home/anna/Vellmora/Vellmora"_s, u"\"/home/anna/Vellmora/Vellmora\""_s},
        {u"/home/anna/Gas Zähler/Vellmora"_s, u"\"/home/anna/Gas Zähler/Vellmora\""_s},
        {u"/x/100%/V"_s, u"\"/x/100%%/V\""_s},
        {u"/x/$HOME/V"_s, u"\"/x/$$HOME/V\""_s},
        {u"/x/a\"b\\c/V"_s, u"\"/x/a\\\"b\\\\c/V\""_s},
        {u"--collect"_s, u"\"--collect\""_s},
    };
    for (const auto &[argument, word] : cases)
        EXPECT_EQ(systemdUnits::quoted(argument), word);
    // A line break would end the ExecStart line in the middle of the argument, so it raises
    // instead of being escaped.
    EXPECT_THROW(systemdUnits::quoted(u"/x/a\nb"_s), EConvertError);
}

TEST(SystemdUnits, serviceRunsTheJobInTheSessionsLocale)
{
    const ScheduledJob job = jobFor(u"/home/anna/Gas Zähler/Vellmora"_s);
    const QString service = systemdUnits::service(job);
    // The line breaks on both sides make each check match a whole line: a longer value or a key
    // with something before it would fail.
    EXPECT_TRUE(service.contains(u"\nType=oneshot\n"_s));
    EXPECT_TRUE(service.contains(u"\nEnvironment=\"LANG=de_DE.UTF-8\"\n"_s));
    EXPECT_TRUE(
        service.contains(u"\nExecStart=\"/home/anna/Gas Zähler/Vellmora\" \"--collect\"\n"_s))
        << service.toStdString();
}

// These characters can be quoted as arguments, as the backslash and double quote above show, but
// not in the path of the program itself. The error comes while the text is built, before a unit
// could be written.
TEST(SystemdUnits, programThatSystemdCannotStartIsRefusedAtOnce)
{
    for (const QString &program :
         {u"/x/say \"hi\"/Vellmora"_s, u"/x/it's/Vellmora"_s, u"/x/back\\slash/Vellmora"_s})
        EXPECT_THROW(systemdUnits::service(jobFor(program)), EScheduleError)
            << program.toStdString();
}

TEST(SystemdUnits, timerStartsEveryDayAtTheTimeAndCatchesUp)
{
    const ScheduledJob job = jobFor(u"/opt/V/Vellmora"_s, QTime(6, 5));
    const QString timer = systemdUnits::timer(job);
    // Hour and minute are padded to two digits, so 6:05 gives 06:05:00. Persistent=true makes
    // systemd catch up on a start that was missed while the computer was off.
    EXPECT_TRUE(timer.contains(u"\nOnCalendar=*-*-* 06:05:00\n"_s)) << timer.toStdString();
    EXPECT_TRUE(timer.contains(u"\nPersistent=true\n"_s));
    EXPECT_TRUE(timer.contains(u"\nWantedBy=timers.target\n"_s));
    EXPECT_EQ(systemdUnits::timerTime(timer), QTime(6, 5));
    // A valid systemd expression that timer() does not write reads as no time, not as midnight.
    EXPECT_EQ(systemdUnits::timerTime(u"[Timer]\nOnCalendar=daily\n"_s), std::nullopt);
    EXPECT_EQ(systemdUnits::unitName(job.id), u"vellmora-collect-"_s + job.id);
}

TEST(CrontabTable, lineRunsHourlyAndCollectsOnlyWhenDue)
{
    const ScheduledJob job = jobFor(u"/home/anna/Gas Zähler/it's 100%/Vellmora"_s, QTime(7, 30));
    // Only the minute of 07:30 goes into cron's fields, so cron starts the program at half past
    // every hour, and --if-due hands it the full time to decide by. The quote in it's closes the
    // shell string, adds an escaped quote and opens it again; % needs a backslash because cron
    // would take it for a line break. The id in the closing comment marks the line as this job's.
    EXPECT_EQ(crontabTable::line(job),
              u"30 * * * * LANG='de_DE.UTF-8' '/home/anna/Gas Zähler/it'\\''s 100\\%/Vellmora' "
              "'--collect' '--quiet' '--if-due' '07:30' # Vellmora daily collection ("_s +
                  job.id + u')');
    EXPECT_THROW(crontabTable::line(jobFor(u"/x/a\nb/Vellmora"_s)), EConvertError);
}

TEST(CrontabTable, replacesAndRemovesOnlyItsOwnLine)
{
    const ScheduledJob seven = jobFor(u"/opt/V/Vellmora"_s, QTime(7, 0));
    const ScheduledJob other = jobFor(u"/opt/W/Vellmora"_s, QTime(9, 15));
    const QString users = u"MAILTO=anna\n# backups\n0 3 * * * /usr/bin/backup\n"_s;

    // Two jobs share the table with the user's own lines, a variable, a comment and a backup. All
    // of these must come through the changes below.
    QString table = crontabTable::with(users, seven);
    table = crontabTable::with(table, other);
    EXPECT_EQ(crontabTable::jobTime(table, seven.id), QTime(7, 0));
    EXPECT_EQ(crontabTable::jobTime(table, other.id), QTime(9, 15));

    ScheduledJob moved = seven;
    moved.time = QTime(18, 45);
    // The moved job keeps its id, so its old line is replaced. The count of markers shows that no
    // second line was added beside it.
    table = crontabTable::with(table, moved);
    EXPECT_EQ(crontabTable::jobTime(table, seven.id), QTime(18, 45));
    EXPECT_EQ(table.count(crontabTable::marker(seven.id)), 1);

    table = crontabTable::without(table, seven.id);
    EXPECT_EQ(crontabTable::jobTime(table, seven.id), std::nullopt);
    // With both jobs gone the table equals the user's text again, to the last character.
    EXPECT_EQ(crontabTable::without(table, other.id), users);
    // A table without a final line end gets one; an empty one stays empty.
    EXPECT_EQ(crontabTable::without(u"0 3 * * * x"_s, seven.id), u"0 3 * * * x\n"_s);
    EXPECT_EQ(crontabTable::without(QString(), seven.id), QString());
}

TEST(TaskDefinition, taskRunsTheProgramDailyAsTheLoggedOnUser)
{
    ScheduledJob job;
    job.program = u"C:/Users/Jörg & Anna/Vellmora/Vellmora.exe"_s;
    job.arguments = {u"--collect"_s, u"--config"_s, u"C:/Users/Jörg & Anna/gas meter.ini"_s};
    job.time = QTime(7, 0);
    job.id = u"0123abcd"_s;
    // The date is passed in, so the start is predictable: 2026-12-17 and the job's 07:00 give
    // 2026-12-17T07:00:00.
    const QString xml = taskDefinition::xml(job, QDate(2026, 12, 17));
#ifdef Q_OS_WIN
    // The program and its folder are expected with Windows separators here, while the settings
    // path among the arguments keeps its forward slashes on both platforms.
    const QString folder = u"C:\\Users\\Jörg &amp; Anna\\Vellmora"_s;
    const QString program = u"&quot;"_s + folder + u"\\Vellmora.exe&quot;"_s;
#else
    const QString folder = u"C:/Users/Jörg &amp; Anna/Vellmora"_s;
    const QString program = u"&quot;"_s + folder + u"/Vellmora.exe&quot;"_s;
#endif
    // Each part is looked up alone, so a failure names the missing one. In the arguments only the
    // path with blanks is quoted, and XML turns & into &amp; and the quotes into &quot;.
    for (
        const QString &part : {
            u"<StartBoundary>2026-12-17T07:00:00</StartBoundary>"_s,
            u"<DaysInterval>1</DaysInterval>"_s,
            u"<LogonType>InteractiveToken</LogonType>"_s,
            u"<StartWhenAvailable>true</StartWhenAvailable>"_s,
            u"<DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>"_s,
            u"<MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>"_s,
            u"<ExecutionTimeLimit>PT1H</ExecutionTimeLimit>"_s,
            u"<Command>"_s + program + u"</Command>"_s,
            u"<Arguments>--collect --config &quot;C:/Users/Jörg &amp; Anna/gas meter.ini&quot;</Arguments>"_s,
            u"<WorkingDirectory>"_s + folder + u"</WorkingDirectory>"_s,
        })
        EXPECT_TRUE(xml.contains(part)) << part.toStdString();
    EXPECT_FALSE(xml.contains(u"<Password>"_s));
    EXPECT_EQ(taskDefinition::triggerTime(xml), QTime(7, 0));
    // XML without a start time reads as no time and does not raise.
    EXPECT_EQ(taskDefinition::triggerTime(u"<Task/>"_s), std::nullopt);
    EXPECT_EQ(taskDefinition::taskName(job.id), u"Vellmora daily collection ("_s + job.id + u')');
}

TEST(TaskDefinition, argumentsReadBackAsWindowsSplitsThem)
{
    // A backslash before the closing quote would escape it, so the path ending in one gets two
    // there, while those inside stay single. An empty argument becomes a pair of quotes, or it
    // would vanish from the line.
    const std::pair<QStringList, QString> cases[] = {
        {{u"--collect"_s}, u"--collect"_s},
        {{u"--config"_s, u"C:\\a b\\c.ini"_s}, u"--config \"C:\\a b\\c.ini\""_s},
        // Backslashes double only where a quote follows them.
        {{u"C:\\a b\\"_s}, u"\"C:\\a b\\\\\""_s},
        {{u"say \"hi\""_s}, u"\"say \\\"hi\\\"\""_s},
        {{QString()}, u"\"\""_s},
    };
    for (const auto &[arguments, line] : cases)
        EXPECT_EQ(taskDefinition::commandLine(arguments), line);
}

// The cases fit one rule: a run is due unless one has succeeded since the latest 07:00 that has
// come. At 06:00 on the 17th that is 07:00 on the 16th, so a run at 09:00 on the 16th is enough
// and one at 07:00 on the 15th is not. At 07:00 sharp the new day already counts.
TEST(DailyCollection, hourlyJobCollectsOnceAfterTheTimeOfEachDay)
{
    const QTime seven(7, 0);
    const QDate today(2026, 12, 17);
    // The exit code decides whether a run counts: 0 by default, and 1 in the case of the failed
    // run, which leaves the collection due.
    const auto status = [](QDateTime time, int exitCode = 0) {
        return std::optional<CollectionStatus>(CollectionStatus{time, exitCode, 1, {}});
    };
    struct Case
    {
        const char *name;
        // Empty when no run has been recorded yet; the collection is then due.
        std::optional<CollectionStatus> last;
        QDateTime now;
        bool due;
    };
    const Case cases[] = {
        {"never ran", std::nullopt, QDateTime(today, QTime(7, 0)), true},
        {"ran yesterday, now past the time", status(QDateTime(today.addDays(-1), QTime(7, 0))),
         QDateTime(today, QTime(7, 0)), true},
        {"ran today after the time", status(QDateTime(today, QTime(7, 0, 20))),
         QDateTime(today, QTime(8, 0)), false},
        {"ran yesterday after the time, now before it",
         status(QDateTime(today.addDays(-1), QTime(9, 0))), QDateTime(today, QTime(6, 0)), false},
        {"computer was off: ran two days ago", status(QDateTime(today.addDays(-2), QTime(7, 0))),
         QDateTime(today, QTime(6, 0)), true},
        {"last run failed", status(QDateTime(today, QTime(7, 0, 20)), 1),
         QDateTime(today, QTime(8, 0)), true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isCollectionDue(c.last, c.now, seven), c.due) << c.name;
}
