/*
 * Checks that whole past years move from a meter history into an archive beside it with no reading
 * lost, doubled or changed. The first tests need no files: they ask which year may go, what the
 * archive is called and how ArchivePlan::of splits given lines. The fixture's tests write real
 * files, archive them through HistoryArchive and compare what ReadWholeHistory returns before and
 * after. The archive is written before the history, so the state between the two writes, and what
 * a failure or a kill leaves behind, have tests of their own.
 */
#include "HistoryArchive.h"

#include "ConsumptionSeries.h"
#include "Exceptions.h"
#include "HistoryFile.h"
#include "HistoryLock.h"
#include "MeterReadings.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include "KillDuringSave.h"
#endif

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;

// One line a day from first to last, the meter rising by 1,25 a day.
QStringList dailyLines(QDate first, QDate last, double start = 1000)
{
    // The value is computed from the distance to first, not summed up, so a start of 500 on
    // 2020-01-01 gives "2020-01-02;501,25". The list is empty when last lies before first.
    QStringList lines;
    for (QDate day = first; day <= last; day = day.addDays(1))
        lines << day.toString(Qt::ISODate) + u';' +
                     QString::number(start + 1.25 * static_cast<double>(first.daysTo(day)), 'f', 2)
                         .replace(u'.', u',');
    return lines;
}

// Splits at CR LF only. The line end after the last line leaves one empty piece, which is dropped,
// so empty bytes give an empty list and the sizes below count real lines.
QStringList linesOf(const QByteArray &bytes)
{
    QStringList lines = QString::fromUtf8(bytes).split(u"\r\n"_s);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

struct YearCase
{
    // Becomes part of the test's name, where GoogleTest takes only letters, digits and
    // underscores.
    const char *name;
    QDate today;
    qint32 reachDays;
    int lastYear;

    // GoogleTest finds this by argument lookup and prints the name instead of the struct's raw
    // bytes.
    friend void PrintTo(const YearCase &c, std::ostream *out) { *out << c.name; }
};

class LastMovableYear : public testing::TestWithParam<YearCase>
{};

TEST_P(LastMovableYear, keepsTheReachAndTheLastTwoWholeYears)
{
    const YearCase &c = GetParam();
    EXPECT_EQ(HistoryArchive::lastMovableYear(c.today, c.reachDays), c.lastYear);
}

// The two whole years before the current one stay in any case: 2024 and 2025 on 2026-12-18, which
// leaves 2023 as the last to move. A longer reach keeps more. 800 days back from 2026-01-05 is
// 2023-10-28, so 2023 stays too and 2022 is the answer; 3650 days back from 2026-12-18 is
// 2016-12-20, which gives 2015.
INSTANTIATE_TEST_SUITE_P(
    Cases, LastMovableYear,
    testing::Values(YearCase{"twoWholeYearsBeforeTheCurrentOne", QDate(2026, 12, 18), 30, 2023},
                    YearCase{"newYearsDayHasNoWholeCurrentYear", QDate(2026, 1, 1), 30, 2023},
                    YearCase{"aReachIntoTheThirdYearBackKeepsIt", QDate(2026, 1, 5), 800, 2022},
                    YearCase{"aReachOfYearsKeepsThemAll", QDate(2026, 12, 18), 3650, 2015},
                    YearCase{"noReach", QDate(2026, 12, 18), 0, 2023},
                    YearCase{"aNegativeReachCountsAsNone", QDate(2026, 12, 18), -5, 2023}),
    [](const testing::TestParamInfo<YearCase> &param) { return std::string(param.param.name); });

// The word goes before the last dot of the file name, or at the end when the name has none.
TEST(HistoryArchive, isNamedAfterTheHistoryFile)
{
    EXPECT_EQ(HistoryArchive::archivePathOf(u"/home/u/history.csv"_s),
              u"/home/u/history.archive.csv"_s);
    // The dot in "Gas.d" belongs to a folder. A search for the last dot in the whole path would
    // cut there, so the backslash has to count as a separator as well.
    EXPECT_EQ(HistoryArchive::archivePathOf(u"C:\\Gas.d\\Values"_s),
              u"C:\\Gas.d\\Values.archive"_s);
    EXPECT_EQ(HistoryArchive::archivePathOf(u"a.b/c.tar.csv"_s), u"a.b/c.tar.archive.csv"_s);
}

TEST(ArchivePlan, movesTheOldYearsInOrderAndKeepsHeaderAndNotes)
{
    // Gathered by hand: 2019 after 2020, and a note between.
    QStringList history{u"Date;Value"_s};
    // 366 lines for the leap year 2020, the last one 500 + 365 * 1,25 = 956,25.
    history << dailyLines(QDate(2020, 1, 1), QDate(2020, 12, 31), 500);
    history << u"meter replaced 2021-03-01"_s;
    history << dailyLines(QDate(2019, 6, 1), QDate(2019, 12, 31), 100);
    history << dailyLines(QDate(2021, 1, 1), QDate(2022, 2, 1), 1000);

    // The empty list stands for an archive that does not exist yet, so the plan has to give the
    // new archive a copy of the history's header.
    const ArchivePlan plan = ArchivePlan::of(history, {}, 2020, u"a.csv"_s);

    EXPECT_EQ(plan.firstYear, 2019);
    EXPECT_EQ(plan.lastYear, 2020);
    // 214 days from June to December 2019 and the 366 of 2020. Neither the header nor the note
    // counts as moved.
    EXPECT_EQ(plan.movedLines, 214 + 366);
    EXPECT_EQ(plan.archive.first(), u"Date;Value"_s);
    // The days of 2019 come first although they stood after 2020 in the history.
    EXPECT_EQ(plan.archive[1], u"2019-06-01;100,00"_s);
    EXPECT_EQ(plan.archive.last(), u"2020-12-31;956,25"_s);
    EXPECT_EQ(plan.history.first(), u"Date;Value"_s);
    // The note has no date in front, so it belongs to no year and stays, although its neighbours
    // on both sides leave or keep their place by their dates.
    EXPECT_EQ(plan.history[1], u"meter replaced 2021-03-01"_s);
    EXPECT_EQ(plan.history[2], u"2021-01-01;1000,00"_s);
    // The header now stands in both lists, hence the one taken off. Every other line must be in
    // exactly one of them.
    EXPECT_EQ(plan.history.size() + plan.archive.size() - 1, history.size());
}

// The history starts on 2024-03-01, after the last year that may go. The plan must then hand back
// the history's lines unchanged.
TEST(ArchivePlan, withNoWholeYearToMoveMovesNothing)
{
    QStringList history{u"Date;Value"_s};
    history << dailyLines(QDate(2024, 3, 1), QDate(2026, 12, 17));
    const ArchivePlan plan = ArchivePlan::of(history, {}, 2023, u"a.csv"_s);
    EXPECT_TRUE(plan.movesNothing());
    EXPECT_EQ(plan.history, history);
}

struct RefusalCase
{
    const char *name;
    // The archive's lines as they stand before the move, with or without a header.
    QStringList archive;
};

class ArchiveRefusal : public testing::TestWithParam<RefusalCase>
{};

TEST_P(ArchiveRefusal, refusesAnArchiveThatIsNotOlderThanTheHistory)
{
    QStringList history{u"Date;Value"_s};
    history << dailyLines(QDate(2020, 1, 1), QDate(2024, 12, 31));
    // The plan must throw before it returns anything. FAIL leaves the test at once, so a missing
    // refusal cannot pass unnoticed.
    try {
        ArchivePlan::of(history, GetParam().archive, 2021, u"/x/h.archive.csv"_s);
        FAIL() << "no refusal";
    } catch (const EArchiveError &refusal) {
        EXPECT_TRUE(
            refusal.message().contains(u"not older than the history's first day, 2020-01-01"_s))
            << refusal.message().toStdString();
        // The path is only a name here, the test creates no such file. It has to appear in the
        // message with the platform's separators.
        EXPECT_TRUE(refusal.message().contains(QDir::toNativeSeparators(u"/x/h.archive.csv"_s)));
    }
}

// The history runs from 2020-01-01 with 1000,00 to 2024-12-31. The first archive has 463,25 for
// 2020-01-01, the second has 1001,26 where the history has 1001,25, and the third has a day the
// history lacks. In each case an archived day on or after the history's first has no equal line in
// the history.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveRefusal,
    testing::Values(
        // Another meter's history, or a line corrected in the archive by hand.
        RefusalCase{"anotherHistorysDays", dailyLines(QDate(2019, 1, 1), QDate(2020, 1, 5), 7)},
        RefusalCase{"aDayChangedByHand", {u"Date;Value"_s, u"2020-01-02;1001,26"_s}},
        RefusalCase{"aDayAfterTheHistorysFirst", {u"2025-01-01;1,00"_s}}),
    [](const testing::TestParamInfo<RefusalCase> &param) { return std::string(param.param.name); });

class HistoryArchiveFiles : public testing::Test
{
protected:
    HistoryArchiveFiles()
        : history(dir.file(u"history.csv"_s)), archive(dir.file(u"history.archive.csv"_s))
    {}

    // Has to stay above the two paths: members are initialised in the order of their declaration,
    // and the constructor asks dir for both paths.
    test::TempDir dir;
    QString history;
    // Where the tests expect the archive. The constructor only makes the path, so a test starts
    // without either file.
    QString archive;
};

TEST_F(HistoryArchiveFiles, movesWholeYearsAndReadsAsTheSameReadings)
{
    QStringList lines{u"Date;Value"_s};
    lines << dailyLines(QDate(2018, 7, 1), QDate(2026, 12, 17));
    dir.write(u"history.csv"_s, test::crlfLines(lines));
    // Read while there is no archive yet, as the yardstick for both moves below.
    const std::vector<MeterReading> before = ReadWholeHistory(history);

    const HistoryArchive archiving(history);
    EXPECT_EQ(archiving.archiveFile(), archive);
    const ArchivePlan plan = archiving.archive(QDate(2026, 12, 18), 30);

    EXPECT_EQ(plan.firstYear, 2018);
    EXPECT_EQ(plan.lastYear, 2023);
    const QStringList archived = linesOf(dir.read(u"history.archive.csv"_s));
    const QStringList kept = linesOf(dir.read(u"history.csv"_s));
    EXPECT_EQ(archived.first(), u"Date;Value"_s);
    EXPECT_EQ(archived.last().left(10), u"2023-12-31"_s);
    EXPECT_EQ(kept[1].left(10), u"2024-01-01"_s);
    // One header line is taken off, so this fails if the move wrote a day twice or dropped one.
    EXPECT_EQ(archived.size() - 1, plan.movedLines);
    EXPECT_TRUE(dir.read(u"history.archive.csv"_s).endsWith("\r\n"));
    EXPECT_EQ(ReadWholeHistory(history), before);
    // ReadMeterReadingsFile reads the one file and so starts at the first day kept, while
    // ReadWholeHistory puts the archive's days in front.
    EXPECT_EQ(ReadMeterReadingsFile(history).front().date, QDate(2024, 1, 1));

    // A year later the next year is appended to the same archive.
    const ArchivePlan next = archiving.archive(QDate(2027, 3, 1), 30);
    // On 2027-03-01 the whole years 2025 and 2026 stay, so only 2024 goes. It is a leap year and
    // adds 366 lines, with no second header.
    EXPECT_EQ(next.firstYear, 2024);
    EXPECT_EQ(next.lastYear, 2024);
    EXPECT_EQ(linesOf(dir.read(u"history.archive.csv"_s)).size(), archived.size() + 366);
    EXPECT_EQ(ReadWholeHistory(history), before);
    // The same call again finds no year left to move, so repeating it does no harm.
    EXPECT_TRUE(archiving.archive(QDate(2027, 3, 1), 30).movesNothing());
}

TEST_F(HistoryArchiveFiles, aDayInBothFilesReadsAsTheHistorysLine)
{
    dir.write(u"history.archive.csv"_s,
              test::crlfLines({u"Date;Value"_s, u"2020-01-01;5,00"_s, u"2020-01-02;6,00"_s}));
    dir.write(u"history.csv"_s,
              test::crlfLines({u"Date;Value"_s, u"2020-01-02;7,00"_s, u"2020-01-03;8,00"_s}));
    // 2020-01-02 stands in both files with different values. It must appear once, with the
    // history's 7 and not the archive's 6.
    const std::vector<MeterReading> expected{
        {QDate(2020, 1, 1), 5}, {QDate(2020, 1, 2), 7}, {QDate(2020, 1, 3), 8}};
    EXPECT_EQ(ReadWholeHistory(history), expected);
}

TEST_F(HistoryArchiveFiles, anArchiveThatCannotBeWrittenMovesNothing)
{
    QStringList lines{u"Date;Value"_s};
    lines << dailyLines(QDate(2020, 1, 1), QDate(2026, 12, 17));
    const QByteArray bytes = test::crlfLines(lines);
    dir.write(u"history.csv"_s, bytes);
    // Ends the day before the history begins. The plan is therefore accepted, and the failure
    // comes from the writing and not from a refusal.
    const QByteArray archived = test::crlfLines({u"Date;Value"_s, u"2019-12-31;999,00"_s});
    dir.write(u"history.archive.csv"_s, archived);
    // Refused like a full disk, also for an administrator.
    QFile::setPermissions(archive, QFileDevice::ReadOwner | QFileDevice::ReadOther);

    try {
        HistoryArchive(history).archive(QDate(2026, 12, 18), 30);
        FAIL() << "no failure";
    } catch (const EInOutError &failure) {
        EXPECT_TRUE(failure.message().startsWith(u"Cannot create file \""_s +
                                                 QDir::toNativeSeparators(archive) + u"\". "_s))
            << failure.message().toStdString();
    }
    // If the history were shortened before the archive is written, the moved years would now be
    // lost. Both files must match byte for byte.
    EXPECT_EQ(dir.read(u"history.csv"_s), bytes);
    EXPECT_EQ(dir.read(u"history.archive.csv"_s), archived);
}

TEST_F(HistoryArchiveFiles, refusesWhileARunHoldsTheHistoryButTheRunMayArchive)
{
    QStringList lines{u"Date;Value"_s};
    lines << dailyLines(QDate(2020, 1, 1), QDate(2026, 12, 17));
    dir.write(u"history.csv"_s, test::crlfLines(lines));
    const HistoryLock run(history);
    // Without a lock handed in, the call meets the one that run holds and must give up before it
    // writes, which the next line checks.
    EXPECT_THROW(HistoryArchive(history).archive(QDate(2026, 12, 18), 30), EHistoryInUse);
    EXPECT_FALSE(QFileInfo::exists(archive));
    // The run itself may archive under its lock.
    EXPECT_EQ(HistoryArchive(history).archive(QDate(2026, 12, 18), 30, run).lastYear, 2023);
    EXPECT_TRUE(QFileInfo::exists(archive));
}

TEST_F(HistoryArchiveFiles, finishesAMoveCutShortAfterTheArchiveWasWritten)
{
    QStringList lines{u"Date;Value"_s};
    lines << dailyLines(QDate(2021, 1, 1), QDate(2026, 12, 17));
    // Worked out in memory only. It serves both to set up the half-finished state and to say how
    // the finished files must look.
    const ArchivePlan done = ArchivePlan::of(lines, {}, 2023, archive);
    // The archive written, the history not yet.
    dir.write(u"history.archive.csv"_s, test::crlfLines(done.archive));
    dir.write(u"history.csv"_s, test::crlfLines(lines));
    const std::vector<MeterReading> whole = ReadWholeHistory(history);
    // The 1095 days of 2021 to 2023 stand in both files at this point and still have to count once
    // each.
    EXPECT_EQ(whole.size(), static_cast<std::size_t>(lines.size() - 1));

    // Takes neither a date nor a reach: the years to remove follow from the days that both files
    // hold.
    const ArchivePlan finished = HistoryArchive(history).finishInterruptedMove();

    EXPECT_EQ(finished.firstYear, 2021);
    EXPECT_EQ(finished.lastYear, 2023);
    EXPECT_EQ(dir.read(u"history.csv"_s), test::crlfLines(done.history));
    // Finishing must only shorten the history. Appending the years again would double them here.
    EXPECT_EQ(dir.read(u"history.archive.csv"_s), test::crlfLines(done.archive));
    EXPECT_EQ(ReadWholeHistory(history), whole);
}

// Years of a history kept from 1997 on, archived every new year as a user
// would, count as they did in one file.
TEST_F(HistoryArchiveFiles, thirtyYearsArchivedYearByYearCountAsInOneFile)
{
    const QString single = dir.file(u"single.csv"_s);
    QStringList all{u"Date;Value"_s};
    dir.write(u"history.csv"_s, test::crlfLines(all));
    const HistoryArchive archiving(history);
    for (int year = 1997; year <= 2026; ++year) {
        // A year gains at most 365 * 1,25 = 456,25, so a start 500 higher each year keeps the
        // meter rising: 1997 ends at 1455,00 and 1998 begins at 1500,00.
        QStringList days =
            dailyLines(QDate(year, 1, 1), QDate(year, 12, 31), 1000 + 500 * (year - 1997));
        // A misread and a day without a value, so that the check has work.
        days[100] = QDate(year, 1, 1).addDays(100).toString(Qt::ISODate) + u";0,00"_s;
        // Puts a 9 before the value. In 1997 the line's 1250,00 becomes 91250,00.
        days[200].replace(u";"_s, u";9"_s);
        all << days;
        // The history is read back each time because the previous round may have shortened it. The
        // first years go in the round of 1999: on 2000-01-10 the years 1998 and 1999 stay and 1997
        // moves.
        QStringList kept = linesOf(dir.read(u"history.csv"_s));
        dir.write(u"history.csv"_s, test::crlfLines(kept << days));
        archiving.archive(QDate(year + 1, 1, 10), 30);
    }
    dir.write(u"single.csv"_s, test::crlfLines(all));
    EXPECT_EQ(ReadMeterReadingsFile(history).front().date, QDate(2025, 1, 1));

    const ConsumptionSeries split(ReadWholeHistory(history));
    const ConsumptionSeries one(ReadMeterReadingsFile(single));
    const DateRange range{QDate(1997, 1, 1), QDate(2026, 12, 31)};
    const std::vector<ConsumptionBar> splitBars = split.bars(ConsumptionView::Year, range);
    const std::vector<ConsumptionBar> oneBars = one.bars(ConsumptionView::Year, range);
    // Both sizes are asserted and not just expected, since the loop below uses one index for both
    // lists.
    ASSERT_EQ(splitBars.size(), 30u);
    ASSERT_EQ(splitBars.size(), oneBars.size());
    for (std::size_t i = 0; i < oneBars.size(); ++i) {
        EXPECT_EQ(splitBars[i].name, oneBars[i].name);
        EXPECT_EQ(splitBars[i].total(), oneBars[i].total()) << oneBars[i].name.toStdString();
        EXPECT_EQ(splitBars[i].days, oneBars[i].days);
        EXPECT_EQ(splitBars[i].verdicts, oneBars[i].verdicts);
    }
    // The verdicts are compared over the whole series as well, so a day judged differently next to
    // the seam between the files shows up.
    EXPECT_EQ(split.verdicts(), one.verdicts());
}

// Killing a child process in the middle of an archiving needs fork and SIGKILL.
#ifndef Q_OS_WIN
TEST_F(HistoryArchiveFiles, killedWhileArchivingLeavesTheOldOrTheNewPair)
{
    QStringList lines{u"Date;Value"_s};
    lines << dailyLines(QDate(2009, 1, 1), QDate(2026, 12, 17));
    // An archive from earlier years, so that a kill can also damage days that were already moved.
    QStringList archived{u"Date;Value"_s};
    archived << dailyLines(QDate(2004, 1, 1), QDate(2008, 12, 31), 10);
    const ArchivePlan plan = ArchivePlan::of(lines, archived, 2023, archive);
    // Each pair lists the history first and the archive second, in the order of the paths given to
    // killDuringSave.
    const QList<QByteArray> oldPair{test::crlfLines(lines), test::crlfLines(archived)};
    const QList<QByteArray> newPair{test::crlfLines(plan.history), test::crlfLines(plan.archive)};
    const HistoryArchive archiving(history);
    // Each file has a header to take off. The sum holds for the old and the new pair alike, as a
    // move only shifts days.
    const std::size_t days = static_cast<std::size_t>(lines.size() - 1 + archived.size() - 1);
    int brokenReads = 0;

    const test::KillBudget budget;
    // A kill between the two writes leaves the new archive beside the old history, which matches
    // neither pair until finishInterruptedMove has completed it. The reading has to come first, or
    // it would only see the tidied files.
    const auto result = test::killDuringSave(
        {history, archive}, oldPair, newPair, [&] { archiving.archive(QDate(2026, 12, 18), 30); },
        [&] {
            // Whatever the kill left reads as the whole history...
            if (ReadWholeHistory(history).size() != days)
                ++brokenReads;
            // ...and the next archiving's first step tidies it up.
            archiving.finishInterruptedMove();
        },
        budget);

    EXPECT_GE(result.kills, budget.minimumKills) << "too few kills in the time to prove anything";
    EXPECT_EQ(result.other, 0) << "first damaged history: " << result.firstOther.toStdString();
    EXPECT_EQ(brokenReads, 0) << "a day missing or twice after a kill";
    std::printf("kills %d (old pair %d, new pair %d), finished before the kill %d\n", result.kills,
                result.oldBytes, result.newBytes, result.finished);
}
#endif

} // namespace
} // namespace vellmora
