/*
 * Runs CollectionRun against a device on the loopback interface, a settable clock and a temporary
 * folder, and compares the requests made, the bytes of the history file and what the observer was
 * told. A test first serves day files and prepares the history file, then calls run(), which turns
 * an exception into its message, and then looks at the results. Device, clock, history and
 * observer belong to the fixture, so several runs within one test share them. Tables cover whole
 * runs, number formats and cut downloads; single tests cover the clock, folders, failures and
 * locking.
 */
#include "CollectionRun.h"

#include "Clock.h"
#include "DayFiles.h"
#include "Exceptions.h"
#include "HistoryLock.h"
#include "LoopbackDevice.h"
#include "QtPrinters.h"
#include "SystemTexts.h"
#include "TempDir.h"
#include "ValueHistory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;

// Every run below takes 2026-12-15 as today: yesterday is 2026-12-14.
const QDateTime kToday(QDate(2026, 12, 15), QTime(10, 0));

// Keeps what a run reports, in the order it reports it. Days not collected have a list of their
// own, so events holds just the clearing and the appended lines and can be compared with the
// history line by line.
class RecordingObserver : public RunObserver
{
public:
    void historyCleared() override { events += u"<cleared>"_s; }
    void lineAppended(const QString &line) override
    {
        events += line;
        // Called after the line is recorded and while the run is still going, so a test can change
        // the clock between two days. Unset in most tests, and calling an empty std::function
        // would throw, hence the check.
        if (onLine)
            onLine(line);
    }

    void dayNotCollected(const QString &date, const QString &reason) override
    {
        notCollected += date + u": "_s + reason;
    }

    QStringList events;
    QStringList notCollected;
    std::function<void(const QString &)> onLine;
};

enum class Kind
{
    Data,
    Log
};

QByteArray target(Kind kind, const QByteArray &date)
{
    // The path below the device's base URL: Data with 2026-12-12 gives /data/data_2026-12-12.csv,
    // Log gives /message/log_2026-12-12.txt. Requests are compared with these same strings.
    return kind == Kind::Data ? "/data/data_"_ba + date + ".csv"
                              : "/message/log_"_ba + date + ".txt";
}

// A day file of two value lines whose last one holds value, as the device
// writes them.
QByteArray dayFile(Kind kind, const char *date, const QByteArray &value)
{
    // The earlier line reads 1.000, so with a value such as 4711.25 a run that took the first line
    // instead of the last would write 1,00. The _ba on the first literal makes the whole chain a
    // QByteArray; two plain char pointers could not be added.
    if (kind == Kind::Data)
        return date + "T23:58:00,main,1.000,0.004,no error\r\n"_ba + date + "T23:59:00,main," +
               value + ",0.004,no error\r\n";
    return date + "T23:58:00 Meter Value: 1.000 Error: no error\r\n"_ba + date +
           "T23:59:00 Meter Value: " + value + " Error: no error\r\n";
}

struct Served
{
    Kind kind;
    const char *date;
    QByteArray value; // as the device writes it; "" for a file without a value line
};

class CollectionRunTest : public testing::Test
{
protected:
    void serve(const Served &file)
    {
        // An empty value still answers with success, but with a body that holds no value line.
        // That differs from a file not served at all, which the device answers with HTTP 404 and
        // which sends the run on to the message log.
        device.serve(target(file.kind, file.date),
                     test::Response::ok(file.value.isEmpty()
                                            ? QByteArray("no value today\r\n")
                                            : dayFile(file.kind, file.date, file.value)));
    }

    RunSettings settings(const QString &dayCount) const
    {
        // The slash after Log matters, because folder and file name are joined as plain text. The
        // folder does not exist yet; the run makes it.
        return {device.baseUrl(), dayCount, dir.file(u"Log/"_s), historyPath()};
    }
    QString historyPath() const { return dir.file(u"Values.csv"_s); }
    std::optional<QByteArray> historyBytes() const
    {
        // No file and an empty file are different results: the first run creates a file with a
        // header, while an existing empty file gets none.
        if (!QFileInfo::exists(historyPath()))
            return std::nullopt;
        return dir.read(u"Values.csv"_s);
    }

    // Runs and answers the message of the exception that ended the run.
    QString run(const RunSettings &runSettings)
    {
        // Each call builds a new CollectionRun on the fixture's history, as a second run in the
        // same program would. The settings give it a decimal comma, whatever the locale of the
        // machine.
        CollectionRun collection(history, FormatSettings{u','}, clock, observer);
        try {
            collection.run(runSettings);
        } catch (const Exception &error) {
            return error.message();
        }
        // An empty text means that the run ended without an exception. Tests whose run must
        // succeed therefore compare the result with QString() first.
        return {};
    }

    test::TempDir dir;
    test::LoopbackDevice device;
    SettableClock clock{kToday};
    ValueHistory history;
    RecordingObserver observer;
};

// --- Runs from start to end, as tables ---------------------------------------

struct RunCase
{
    const char *name;
    // An empty QByteArray here means an existing file of zero bytes, unlike none.
    std::optional<QByteArray> history; // the history file before; none: no file
    QString dayCount;
    std::vector<Served> served;
    QList<QByteArray> requested;
    std::optional<QByteArray> written; // the history file after; none: no file
    QString failure;                   // the message that ends the run, if any
};

void PrintTo(const RunCase &c, std::ostream *out)
{
    *out << c.name;
}

class CollectionRuns : public CollectionRunTest, public testing::WithParamInterface<RunCase>
{};

TEST_P(CollectionRuns, collectMissingDaysOldestFirstAndWriteTheHistory)
{
    const RunCase &c = GetParam();
    // Without a history in the case, no file is written, so the run starts as on a new
    // installation.
    if (c.history)
        dir.write(u"Values.csv"_s, *c.history);
    for (const Served &file : c.served)
        serve(file);

    EXPECT_EQ(run(settings(c.dayCount)), c.failure);
    // Compared as an ordered list, so a day asked for twice, in the wrong order or without need
    // fails the case, even if the history comes out right.
    EXPECT_EQ(device.requestedTargets(), c.requested);
    EXPECT_EQ(historyBytes(), c.written);
}

const QByteArray kHeader = "Date;Value\r\n";
const QByteArray kData12 = target(Kind::Data, "2026-12-12");
const QByteArray kData13 = target(Kind::Data, "2026-12-13");
const QByteArray kData14 = target(Kind::Data, "2026-12-14");
const QByteArray kLog13 = target(Kind::Log, "2026-12-13");
const QByteArray kLog14 = target(Kind::Log, "2026-12-14");
const std::vector<Served> kThreeDays = {{Kind::Data, "2026-12-12", "4711.25"},
                                        {Kind::Data, "2026-12-13", "4712.5"},
                                        {Kind::Data, "2026-12-14", "4713.755"}};
// The values of kThreeDays with a comma and two decimals: 4712.5 is filled up to 4712,50 and
// 4713.755 is rounded up to 4713,76.
const QByteArray kThreeLines = "2026-12-12;4711,25\r\n2026-12-13;4712,50\r\n2026-12-14;4713,76\r\n";
// 1000 lines of 70 characters: more than the history takes.
const QByteArray kTooBig = [] {
    // Each line is 72 bytes with its CR LF, 72,000 bytes in all.
    QByteArray lines;
    for (int i = 0; i < 1000; ++i)
        lines += QByteArray(70, 'x') + "\r\n";
    return lines;
}();

// With today at 2026-12-15, a day count of 3 means 12 to 14 December. Days whose date already
// stands in the history, even inside a note, are not requested; 2026-12-121 does not count as
// 2026-12-12. New lines go to the end of the file, so dates need not be sorted: 12 December can
// follow 13 December. Zero and negative counts request nothing but still write the header. A count
// that is no integer ends the run before any request and leaves the file, or its absence, as it
// was.
INSTANTIATE_TEST_SUITE_P(
    Cases, CollectionRuns,
    testing::Values(
        RunCase{"firstRunCreatesTheFileWithHeader",
                std::nullopt,
                u"3"_s,
                kThreeDays,
                {kData12, kData13, kData14},
                kHeader + kThreeLines,
                {}},
        RunCase{"presentDayIsNotRequestedAndLinesGoAfterTheFile",
                kHeader + "2026-12-13;4700,00\r\n",
                u"3"_s,
                kThreeDays,
                {kData12, kData14},
                kHeader + "2026-12-13;4700,00\r\n2026-12-12;4711,25\r\n2026-12-14;4713,76\r\n",
                {}},
        RunCase{"messageLogWhenTheDataFileIsMissing",
                kHeader,
                u"2"_s,
                {{Kind::Data, "2026-12-13", "1.5"}, {Kind::Log, "2026-12-14", "17.25"}},
                {kData13, kData14, kLog14},
                kHeader + "2026-12-13;1,50\r\n2026-12-14;17,25\r\n",
                {}},
        RunCase{"bothMissingGivesNoLine",
                kHeader,
                u"2"_s,
                {{Kind::Data, "2026-12-14", "2"}},
                {kData13, kLog13, kData14},
                kHeader + "2026-12-14;2,00\r\n",
                {}},
        RunCase{"fileWithoutValueGivesZero",
                std::nullopt,
                u"1"_s,
                {{Kind::Data, "2026-12-14", ""}},
                {kData14},
                kHeader + "2026-12-14;0,00\r\n",
                {}},
        RunCase{"dayCountZero", std::nullopt, u"0"_s, kThreeDays, {}, kHeader, {}},
        RunCase{"dayCountNegative", std::nullopt, u"-5"_s, kThreeDays, {}, kHeader, {}},
        RunCase{"dayCountHexadecimal",
                std::nullopt,
                u"$A"_s,
                {},
                [] {
                    // $A is hexadecimal for 10, so the run goes from 5 to 14 December. The case
                    // serves no files: each day asks for the data file, then for the message log,
                    // which makes 20 requests and leaves just the header.
                    QList<QByteArray> targets;
                    for (int day = 5; day <= 14; ++day) {
                        // Padding gives 05 to 09 for the one-digit days, as ISO dates need.
                        const QByteArray date =
                            "2026-12-" + QByteArray::number(day).rightJustified(2, '0');
                        targets += {target(Kind::Data, date), target(Kind::Log, date)};
                    }
                    return targets;
                }(),
                kHeader,
                {}},
        RunCase{"dayCountWithLeadingBlanks",
                std::nullopt,
                u"  3"_s,
                kThreeDays,
                {kData12, kData13, kData14},
                kHeader + kThreeLines,
                {}},
        RunCase{"dayCountWithTrailingBlank",
                std::nullopt,
                u"3 "_s,
                kThreeDays,
                {},
                std::nullopt,
                u"'3 ' is not a valid integer value"_s},
        RunCase{"dayCountOfLetters",
                kHeader,
                u"abc"_s,
                kThreeDays,
                {},
                kHeader,
                u"'abc' is not a valid integer value"_s},
        RunCase{"dayCountEmpty",
                kHeader,
                QString(),
                kThreeDays,
                {},
                kHeader,
                u"'' is not a valid integer value"_s},
        RunCase{"lfLineEndsAndEmptyLineWrittenBackWithCrLf",
                "Date;Value\n2026-12-12;4711,25\n\nnote",
                u"2"_s,
                kThreeDays,
                {kData13, kData14},
                "Date;Value\r\n2026-12-12;4711,25\r\n\r\nnote\r\n2026-12-13;4712,50\r\n"
                "2026-12-14;4713,76\r\n",
                {}},
        RunCase{"existingEmptyFileGetsNoHeader",
                QByteArray(),
                u"3"_s,
                kThreeDays,
                {kData12, kData13, kData14},
                kThreeLines,
                {}},
        RunCase{"dateInANoteLineCountsAsPresent",
                "meter replaced 2026-12-13\r\nbad 2026-12-121\r\n",
                u"3"_s,
                kThreeDays,
                {kData12, kData14},
                "meter replaced 2026-12-13\r\nbad 2026-12-121\r\n2026-12-12;4711,25\r\n"
                "2026-12-14;4713,76\r\n",
                {}},
        RunCase{"invalidValueEndsTheRunAndLeavesTheFile",
                kHeader,
                u"3"_s,
                {{Kind::Data, "2026-12-12", "1"}, {Kind::Data, "2026-12-13", "4712.5kg"}},
                {kData12, kData13},
                kHeader,
                u"'4712,5kg' is not a valid floating point value for Extended type"_s},
        RunCase{"historyOverTheCapacityFailsWhileLoading",
                kTooBig,
                u"3"_s,
                kThreeDays,
                {},
                kTooBig,
                u"RichEdit line insertion error"_s}),
    [](const testing::TestParamInfo<RunCase> &param) { return param.param.name; });

// --- Values as a comma locale writes them --------------------------------------

struct ValueCase
{
    const char *name;
    QByteArray value; // as the device writes it
    QString text;     // in the value line
};

void PrintTo(const ValueCase &c, std::ostream *out)
{
    *out << c.name;
}

class CollectedValues : public CollectionRunTest, public testing::WithParamInterface<ValueCase>
{};

TEST_P(CollectedValues, areWrittenWithTwoDecimalsInTheLocaleFormat)
{
    // One day is enough here, so day count 1 asks for 2026-12-14 alone. The lines are taken from
    // the history in memory, after the run has succeeded.
    serve({Kind::Data, "2026-12-14", GetParam().value});
    ASSERT_EQ(run(settings(u"1"_s)), QString());
    EXPECT_EQ(history.lines(), (QStringList{u"Date;Value"_s, u"2026-12-14;"_s + GetParam().text}));
}

// Values keep eight significant digits before the two decimals are set: 1234567.891 becomes
// 1234567.9 and then 1234567,90. Nine integer digits no longer fit and turn into scientific form,
// 1,2345679E08. Halves go up, 0.005 to 0,01, and a negative value that rounds to zero loses its
// sign.
INSTANTIATE_TEST_SUITE_P(
    Cases, CollectedValues,
    testing::Values(ValueCase{"sevenIntegerDigits", "1234567.891", u"1234567,90"_s},
                    ValueCase{"nineDigitsScientific", "123456789", u"1,2345679E08"_s},
                    ValueCase{"negative", "-2.5", u"-2,50"_s},
                    ValueCase{"halfUp", "0.005", u"0,01"_s},
                    ValueCase{"negativeRoundsToZero", "-0.004", u"0,00"_s},
                    ValueCase{"meterValue", "4711.255", u"4711,26"_s}),
    [](const testing::TestParamInfo<ValueCase> &param) { return param.param.name; });

// --- A data file cut short ----------------------------------------------------

struct CutCase
{
    // The response stands in for the data file of 2026-12-14; the message log of that day is
    // served whole.
    const char *name;
    test::Response response;
};

void PrintTo(const CutCase &c, std::ostream *out)
{
    *out << c.name;
}

class CutDataFiles : public CollectionRunTest, public testing::WithParamInterface<CutCase>
{};

// The cut file's first line holds an earlier reading of the day; taking it
// would keep that wrong value in the history for good.
TEST_P(CutDataFiles, failSoThatTheMessageLogIsAskedNext)
{
    // The log holds 4713.755, while the line that survives in the cut data file holds 1.000. The
    // history thus tells which of the two was used: 4713,76 or 1,00.
    device.serve(kData14, GetParam().response);
    serve({Kind::Log, "2026-12-14", "4713.755"});

    ASSERT_EQ(run(settings(u"1"_s)), QString());
    EXPECT_EQ(device.requestedTargets(), (QList<QByteArray>{kData14, kLog14}));
    EXPECT_EQ(historyBytes(), kHeader + "2026-12-14;4713,76\r\n");
    // The partial download must not stay in the folder under the name of a complete day file.
    EXPECT_FALSE(QFileInfo::exists(dir.file(u"Log/data_2026-12-14.csv"_s)));
}

const QByteArray kWholeDay = dayFile(Kind::Data, "2026-12-14", "4713.755");
// The line feed is included, so what arrives is a complete, readable line. Its content gives no
// hint that more should follow; just the HTTP framing does.
const QByteArray kFirstLine = kWholeDay.first(kWholeDay.indexOf('\n') + 1);

// The first case announces the size of the whole day but sends one line. The second sends one
// complete chunk, its size in hexadecimal as chunked encoding demands, but lacks the chunk of size
// zero that ends such a body.
INSTANTIATE_TEST_SUITE_P(
    Cases, CutDataFiles,
    testing::Values(
        CutCase{"shortOfItsContentLength",
                test::Response::raw("HTTP/1.1 200 OK\r\nContent-Length: " +
                                    QByteArray::number(kWholeDay.size()) + "\r\n\r\n" + kFirstLine)
                    .close()},
        CutCase{"beforeItsLastChunk",
                test::Response::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                    QByteArray::number(kFirstLine.size(), 16) + "\r\n" +
                                    kFirstLine + "\r\n")
                    .close()}),
    [](const testing::TestParamInfo<CutCase> &param) { return param.param.name; });

// --- Single behaviours -------------------------------------------------------

TEST_F(CollectionRunTest, firstRunWithRealisticDayFilesKeepsThemAndTellsTheObserver)
{
    // The start values differ so that mixed-up days would show: 14 December starts at 4701, 13
    // December at 4702 and 12 December at 4703. The oldest day therefore ends at 4703 + 5.756 =
    // 4708.756, written as 4708,76.
    for (int daysBack = 1; daysBack <= 3; ++daysBack) {
        const QDate day = kToday.date().addDays(-daysBack);
        device.serve("/data/data_" + day.toString(Qt::ISODate).toLatin1() + ".csv",
                     test::Response::ok(test::dataFile(day, {.startValue = 4700.0 + daysBack})));
    }
    ASSERT_EQ(run(settings(u"3"_s)), QString());

    // The last value of each file is its start value + 1439 minutes * 0.004.
    EXPECT_EQ(historyBytes(), QByteArray("Date;Value\r\n2026-12-12;4708,76\r\n"
                                         "2026-12-13;4707,76\r\n2026-12-14;4706,76\r\n"));
    // The observer hears of the clearing first, then of each line in file order, the header
    // included.
    EXPECT_EQ(observer.events,
              (QStringList{u"<cleared>"_s, u"Date;Value"_s, u"2026-12-12;4708,76"_s,
                           u"2026-12-13;4707,76"_s, u"2026-12-14;4706,76"_s}));
    // The downloaded file stays in the folder byte for byte as the device sent it.
    EXPECT_EQ(dir.read(u"Log/data_2026-12-13.csv"_s),
              test::dataFile(QDate(2026, 12, 13), {.startValue = 4702.0}));
}

TEST_F(CollectionRunTest, secondRunDownloadsNothingAndWritesTheSameBytes)
{
    for (const Served &file : kThreeDays)
        serve(file);
    ASSERT_EQ(run(settings(u"3"_s)), QString());
    const std::optional<QByteArray> first = historyBytes();
    // The device counts requests across both runs, so an unchanged count proves that the second
    // made none.
    const qsizetype requestsAfterFirst = device.requestedTargets().size();

    ASSERT_EQ(run(settings(u"3"_s)), QString());
    EXPECT_EQ(device.requestedTargets().size(), requestsAfterFirst);
    EXPECT_EQ(historyBytes(), first);
    // Both runs clear the shared history before they fill it; otherwise the second would append
    // the loaded lines to those of the first and write them twice.
    EXPECT_EQ(observer.events.count(u"<cleared>"_s), 2);
}

TEST_F(CollectionRunTest, downloadFolderWithoutFinalSeparatorPrefixesTheFileNames)
{
    serve({Kind::Data, "2026-12-14", "1"});
    RunSettings runSettings = settings(u"1"_s);
    // Without the separator, Log becomes a prefix: the file is Logdata_2026-12-14.csv beside the
    // history, and no folder Log is made.
    runSettings.downloadFolder = dir.file(u"Log"_s);
    ASSERT_EQ(run(runSettings), QString());
    EXPECT_TRUE(QFileInfo(dir.file(u"Logdata_2026-12-14.csv"_s)).isFile());
    EXPECT_FALSE(QFileInfo::exists(dir.file(u"Log"_s)));
    EXPECT_EQ(history.lines().back(), u"2026-12-14;1,00"_s);
}

TEST_F(CollectionRunTest, emptyHistoryPathFailsOnlyAfterTheDownloads)
{
    for (const Served &file : kThreeDays)
        serve(file);
    RunSettings runSettings = settings(u"3"_s);
    // The path is first needed for saving, so the three days are downloaded and stay in the
    // history in memory although no file can be written.
    runSettings.historyFile = QString();

    EXPECT_EQ(run(runSettings), u"Invalid characters in path"_s);
    EXPECT_EQ(device.requestedTargets(), (QList<QByteArray>{kData12, kData13, kData14}));
    EXPECT_EQ(history.text().toUtf8(), kHeader + kThreeLines);
    // Hidden entries are listed too, so a leftover lock file or temporary file would also fail the
    // comparison.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"Log"_s});
}

TEST_F(CollectionRunTest, runPastMidnightGoesOnFromTheNewDate)
{
    for (const char *date : {"2026-12-12", "2026-12-13", "2026-12-14", "2026-12-15"})
        serve({Kind::Data, date, "1"});
    clock.setNow(QDateTime(QDate(2026, 12, 15), QTime(23, 59, 59, 900)));
    // The run reads the clock anew for each day. 12 December is three days before the 15th; once
    // its line is appended, the date is the 16th, so two days back is the 14th and one day back
    // the 15th. 13 December is passed over and the 15th, served for this reason, is collected.
    observer.onLine = [&](const QString &line) {
        // The header also arrives here, before the first day, and must not move the clock.
        if (line.startsWith(u"2026-12-12"))
            clock.setNow(QDateTime(QDate(2026, 12, 16), QTime(0, 0, 0, 100)));
    };

    ASSERT_EQ(run(settings(u"3"_s)), QString());
    EXPECT_EQ(device.requestedTargets(),
              (QList<QByteArray>{kData12, kData14, target(Kind::Data, "2026-12-15")}));
    EXPECT_EQ(historyBytes(),
              kHeader + "2026-12-12;1,00\r\n2026-12-14;1,00\r\n2026-12-15;1,00\r\n");
}

TEST_F(CollectionRunTest, downloadFolderThatCannotBeMadeEndsTheRunBeforeAnyRequest)
{
    dir.write(u"file.txt"_s, "in the way");
    dir.write(u"Values.csv"_s, kHeader);
    serve({Kind::Data, "2026-12-14", "1"});
    RunSettings runSettings = settings(u"1"_s);
    // file.txt is a file, so no folder can be made at that path.
    runSettings.downloadFolder = dir.file(u"file.txt/"_s);

    // Built here rather than through run(), which gives back just the message, because the type of
    // the exception is what counts.
    CollectionRun collection(history, FormatSettings{u','}, clock, observer);
    EXPECT_THROW(collection.run(runSettings), EFCreateError);
    EXPECT_TRUE(device.requestedTargets().isEmpty());
    EXPECT_EQ(historyBytes(), kHeader);
}

TEST_F(CollectionRunTest, failedSaveAtAFolderLeavesItAndNoTemporaryFile)
{
    for (const Served &file : kThreeDays)
        serve(file);
    // A folder in the place of the history file lets the run load and download as if there were no
    // file, and fails it when it saves.
    QDir().mkpath(historyPath());

    EXPECT_EQ(run(settings(u"3"_s)), u"Cannot create file \""_s + historyPath() + u"\". "_s +
                                         test::inTheWayText(test::InTheWay::Folder));
    // The header and the three days are still in memory after the failed save.
    EXPECT_EQ(history.lines().size(), 4);
    EXPECT_TRUE(QFileInfo(historyPath()).isDir());
    EXPECT_TRUE(
        QDir(historyPath()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    // The lock file stays beside the history file, as after every run.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{u"Log"_s, u"Values.csv"_s, u"Values.csv.lock"_s}));
}

// --- Days not collected, a device that cannot be reached, a busy history ----

TEST_F(CollectionRunTest, daysNotCollectedAreToldWithTheReasonOfEachFile)
{
    // 12 December has neither file, so both reasons are HTTP 404. On 14 December the data file is
    // missing and the log answers 500, so the reasons differ. Neither day ends the run.
    serve({Kind::Data, "2026-12-13", "1"});
    device.serve(kLog14, test::Response::status(500));

    ASSERT_EQ(run(settings(u"3"_s)), QString());
    EXPECT_EQ(observer.notCollected,
              (QStringList{u"2026-12-12: data file: HTTP 404; message log: HTTP 404"_s,
                           u"2026-12-14: data file: HTTP 404; message log: HTTP 500"_s}));
    EXPECT_EQ(historyBytes(), kHeader + "2026-12-13;1,00\r\n");
}

TEST_F(CollectionRunTest, deviceThatRefusesIsAskedForOneDayOnly)
{
    // Nothing listens on the port any more: every connection is refused.
    const QString refusing = test::LoopbackDevice().baseUrl();
    const QString where = refusing.mid(7).chopped(1);
    dir.write(u"Values.csv"_s, kHeader + "2026-12-12;4711,25\r\n");
    // Four days back covers 11 to 14 December, with 12 December already in the history.
    RunSettings runSettings = settings(u"4"_s);
    runSettings.url = refusing;

    ASSERT_EQ(run(runSettings), QString());
    // Asked for the first missing day only; the day in the history is skipped
    // as ever, the others count as not collected without a request.
    const QString notAsked = u"device not asked again: could not connect to "_s + where;
    EXPECT_EQ(observer.notCollected,
              (QStringList{u"2026-12-11: data file: could not connect to "_s + where +
                               u"; message log: could not connect to "_s + where,
                           u"2026-12-13: "_s + notAsked, u"2026-12-14: "_s + notAsked}));
    EXPECT_EQ(historyBytes(), kHeader + "2026-12-12;4711,25\r\n");

    // The next run asks again.
    observer.notCollected.clear();
    // The same settings now lead to a device that answers, so a refusal remembered from the first
    // run would show as missing requests. 11 December is not served, hence the request for its
    // log.
    runSettings.url = device.baseUrl();
    for (const Served &file : kThreeDays)
        serve(file);
    ASSERT_EQ(run(runSettings), QString());
    EXPECT_EQ(device.requestedTargets(),
              (QList<QByteArray>{target(Kind::Data, "2026-12-11"), target(Kind::Log, "2026-12-11"),
                                 kData13, kData14}));
}

#ifdef Q_OS_WIN
// Another program that writes the history holds it open, and Windows' share
// modes keep it from being read: the run fails and leaves it as it was.
TEST_F(CollectionRunTest, historyHeldOpenForWritingFailsWithError32AndIsLeftAsItWas)
{
    for (const Served &file : kThreeDays)
        serve(file);
    dir.write(u"Values.csv"_s, kHeader);
    // Must stay open during the run, since the open handle is what blocks reading.
    QFile writer(historyPath());
    ASSERT_TRUE(writer.open(QIODevice::ReadWrite));

    EXPECT_EQ(run(settings(u"3"_s)), u"I/O error 32"_s);
    // Closed before historyBytes() reads the file, which the handle would hinder as well.
    writer.close();
    EXPECT_TRUE(device.requestedTargets().isEmpty());
    EXPECT_EQ(historyBytes(), kHeader);
}
#endif

TEST_F(CollectionRunTest, historyInUseEndsTheRunAtOnceAndTouchesNothing)
{
    for (const Served &file : kThreeDays)
        serve(file);
    dir.write(u"Values.csv"_s, kHeader);
    // Needs a name: a temporary would release the lock before the run starts. This one holds it to
    // the end of the test.
    const HistoryLock otherRun(historyPath());

    EXPECT_EQ(run(settings(u"3"_s)),
              u"The history file \""_s + historyPath() + u"\" is in use by another run."_s);
    // Not even the clearing is reported, so the lock is tried before the history in memory is
    // touched.
    EXPECT_TRUE(observer.events.isEmpty());
    EXPECT_TRUE(device.requestedTargets().isEmpty());
    EXPECT_EQ(historyBytes(), kHeader);
}

} // namespace
} // namespace vellmora
