/*
 * Checks when the collecting of meter readings counts as bad, how urgent that is, what the user is
 * told and when a notice is due. A table of cases builds CollectionHealth directly from a status,
 * the newest day, the number of days a run looks back and a fixed today, while other tests let
 * read() get these from a file and a clock. The notice tests play a series of runs and carry the
 * last trouble from one to the next in a string, since healthNotice decides by comparing the
 * present trouble with it. Expected dates are written out, so they depend on the fixed today and
 * on the look-back of each case.
 */
#include "CollectionHealth.h"

#include "Clock.h"
#include "HealthNotice.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;
using Urgency = CollectionHealth::Urgency;

// The reach dates and urgencies in kCases are counted from this day, so moving it means working
// them out again. These constants are initialised in the order they are defined, so the strings
// have to stay above kCases, whose rows use them.
const QDate kToday(2026, 12, 17);
const QString kDevice = u"http://gasmeter.home/"_s;
// The text before the colon is not shown to the user. The expected messages say that the device
// does not answer and put just the part after it in brackets.
const QString kSilent = u"device not asked again: could not connect to gasmeter.home:80"_s;
const QString kNoFile = u"data file: HTTP 404; message log: HTTP 404"_s;

// The year is fixed at 2026 and the time is local.
QDateTime at(int month, int day, int hour = 7)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, 0));
}

// A status as a run of today at 07:00 leaves it.
CollectionStatus status(int exitCode, int failedRuns, QString message = {},
                        QString notCollectedReason = {})
{
    CollectionStatus status{at(12, 17), exitCode, 0, std::move(message)};
    // Exit code 1 stands for a failed collection, so the last success stays a week back. With
    // another code the collection itself counts as done today, even if something after it failed.
    status.lastSuccess = exitCode == 1 ? at(12, 10) : at(12, 17);
    status.failedRuns = failedRuns;
    // Yesterday as seen from kToday, set even when the reason is empty. The sentence about a
    // device without a file quotes this day.
    status.notCollectedDay = QDate(2026, 12, 16);
    status.notCollectedReason = std::move(notCollectedReason);
    return status;
}

struct HealthCase
{
    std::string name;
    std::optional<CollectionStatus> status;
    // No value means the history could not be read, so nothing is said about its age. A null QDate
    // means it was read and holds no day, which is bad and urgent in the row noDayYet.
    std::optional<QDate> newestDay;
    // No value stands for a setting that is not a number: the text then leaves out when a day
    // falls out of reach. Zero is a number, but one with which a run looks at no day.
    std::optional<qint32> dayCount;
    bool collectionBad;
    bool publishingBad;
    Urgency urgency;
    QString text;

    // GoogleTest finds this overload through the argument's type and shows the row's name in its
    // messages. Without it, it would print the bytes of the struct.
    friend void PrintTo(const HealthCase &c, std::ostream *out) { *out << c.name; }
};

// Leaves failedRuns at 0 and gives a success of today, so a bad verdict has to come from
// publishing alone. Two failures in a row are bad, one is not yet.
CollectionStatus publishingFailed(int times)
{
    CollectionStatus failed = status(CollectionStatus::kNotPublished, 0);
    failed.failedPublishings = times;
    failed.publishingMessage = u"MQTT broker broker.home:1883: could not connect"_s;
    return failed;
}

CollectionStatus failedSince(int month, int day, int failedRuns, const QString &message)
{
    CollectionStatus failed = status(1, failedRuns, message);
    // Replaces the 10 December that status() sets for exit code 1, as the text names the last run
    // that collected.
    failed.lastSuccess = at(month, day);
    return failed;
}

// A run looks back dayCount days, so a day falls out of reach dayCount + 1 days after itself. With
// 30 days, newest day 2026-11-22 makes 2026-11-23 the first missing one; it goes on 2026-12-24, 7
// days from today, which is Week. Eight days left give None, one gives Day. With newest day
// 2026-11-07 the oldest day still reachable is 2026-11-17, so 2026-11-08 to 2026-11-16 are
// reported as lost. Two failed runs in a row are bad whatever the urgency, and their message loses
// its final full stop before the semicolon.
const HealthCase kCases[] = {
    {"noStatusFileYet", std::nullopt, QDate(2026, 12, 7), 30, false, false, Urgency::None, {}},
    {"lastSuccessYesterday",
     status(0, 0),
     QDate(2026, 12, 16),
     30,
     false,
     false,
     Urgency::None,
     {}},
    {"oneFailureIsNoProblemYet",
     status(1, 1, u"Disk full"_s),
     QDate(2026, 12, 16),
     30,
     false,
     false,
     Urgency::None,
     {}},
    {"twoFailures", failedSince(12, 15, 2, u"Disk full."_s), QDate(2026, 12, 15), 30, true, false,
     Urgency::None,
     u"Vellmora's collection failed 2 times in a row, the last time on 2026-12-17 07:00: Disk "
     "full; the last run that collected was on 2026-12-15 07:00. The day 2026-12-16 falls out of "
     "reach on 2027-01-16. Click Download datafiles and generate CSV in Vellmora's window to see "
     "what fails."_s},
    {"aWeekOfFailures",
     failedSince(12, 10, 7,
                 u"Cannot create file \"C:\\Gas\\history.csv\". The process cannot access the "
                 "file because it is being used by another process."_s),
     QDate(2026, 12, 9), 30, true, false, Urgency::None,
     u"Vellmora's collection failed 7 times in a row, the last time on 2026-12-17 07:00: Cannot "
     "create file \"C:\\Gas\\history.csv\". The process cannot access the file because it is "
     "being used by another process; the last run that collected was on 2026-12-10 07:00. The day "
     "2026-12-10 falls out of reach on 2027-01-10. Click Download datafiles and generate CSV in "
     "Vellmora's window to see what fails."_s},
    {"deviceSilentHistoryFourDaysOld", status(0, 0, {}, kSilent), QDate(2026, 12, 13), 30, true,
     false, Urgency::None,
     u"Vellmora has collected no day after 2026-12-13: the device at http://gasmeter.home/ does "
     "not answer (could not connect to gasmeter.home:80). The day 2026-12-14 falls out of reach "
     "on 2027-01-14. Check that the device is on, and its address in Vellmora."_s},
    {"twoDaysOldIsNoProblemYet",
     status(0, 0, {}, kSilent),
     QDate(2026, 12, 15),
     30,
     false,
     false,
     Urgency::None,
     {}},
    {"aDayOutOfReachInAWeek", status(0, 0, {}, kSilent), QDate(2026, 11, 22), 30, true, false,
     Urgency::Week,
     u"Vellmora has collected no day after 2026-11-22: the device at http://gasmeter.home/ does "
     "not answer (could not connect to gasmeter.home:80). The day 2026-11-23 falls out of reach "
     "on 2026-12-24. Check that the device is on, and its address in Vellmora."_s},
    {"aDayOutOfReachInEightDays", status(0, 0, {}, kSilent), QDate(2026, 11, 23), 30, true, false,
     Urgency::None,
     u"Vellmora has collected no day after 2026-11-23: the device at http://gasmeter.home/ does "
     "not answer (could not connect to gasmeter.home:80). The day 2026-11-24 falls out of reach "
     "on 2026-12-25. Check that the device is on, and its address in Vellmora."_s},
    // Today's run still asks for 2026-11-18, and so does tomorrow's.
    {"aDayOutOfReachInTwoDays", status(0, 0, {}, kSilent), QDate(2026, 11, 17), 30, true, false,
     Urgency::Week,
     u"Vellmora has collected no day after 2026-11-17: the device at http://gasmeter.home/ does "
     "not answer (could not connect to gasmeter.home:80). The day 2026-11-18 falls out of reach "
     "on 2026-12-19. Check that the device is on, and its address in Vellmora."_s},
    // Today's run is the last that asks for 2026-11-17.
    {"aDayOutOfReachTomorrow", status(0, 0, {}, kSilent), QDate(2026, 11, 16), 30, true, false,
     Urgency::Day,
     u"Vellmora has collected no day after 2026-11-16: the device at http://gasmeter.home/ does "
     "not answer (could not connect to gasmeter.home:80). The day 2026-11-17 falls out of reach "
     "on 2026-12-18. Check that the device is on, and its address in Vellmora."_s},
    {"daysLostAlready", status(0, 0, {}, kSilent), QDate(2026, 11, 7), 30, true, false,
     Urgency::Day,
     u"Vellmora has collected no day after 2026-11-07: the device at http://gasmeter.home/ does "
     "not answer (could not connect to gasmeter.home:80). The day 2026-11-17 falls out of reach "
     "on 2026-12-18. The days from 2026-11-08 to 2026-11-16 are out of reach already. Check that "
     "the device is on, and its address in Vellmora."_s},
    {"threeDaysBackAndYesterdayMissing", status(0, 0, {}, kNoFile), QDate(2026, 12, 15), 3, true,
     false, Urgency::Week,
     u"Vellmora has not collected 2026-12-16 yet: the device at http://gasmeter.home/ has no file "
     "for 2026-12-16 (data file: HTTP 404; message log: HTTP 404). The day 2026-12-16 falls out "
     "of reach on 2026-12-20. Check the device's address in Vellmora."_s},
    {"threeDaysBackInTime", status(0, 0), QDate(2026, 12, 16), 3, false, false, Urgency::None, {}},
    {"noDayLookedAt", status(0, 0), QDate(2026, 12, 12), 0, true, false, Urgency::None,
     u"Vellmora has collected no day after 2026-12-12: Download past # days is 0, so a run looks "
     "at no day. Set Download past # days in Vellmora."_s},
    {"noDayYet", status(0, 0, {}, kSilent), QDate(), 30, true, false, Urgency::Day,
     u"Vellmora has collected no day yet: the device at http://gasmeter.home/ does not answer "
     "(could not connect to gasmeter.home:80). The day 2026-11-17 falls out of reach on "
     "2026-12-18. Check that the device is on, and its address in Vellmora."_s},
    {"historyUnreadableLeavesTheRuns",
     status(1, 1, u"Access denied"_s),
     std::nullopt,
     30,
     false,
     false,
     Urgency::None,
     {}},
    {"dayCountNoNumber", failedSince(12, 14, 3, u"'abc' is not a valid integer value"_s),
     QDate(2026, 12, 13), std::nullopt, true, false, Urgency::None,
     u"Vellmora's collection failed 3 times in a row, the last time on 2026-12-17 07:00: 'abc' is "
     "not a valid integer value; the last run that collected was on 2026-12-14 07:00. Click "
     "Download datafiles and generate CSV in Vellmora's window to see what fails."_s},
    {"publishingFailing", publishingFailed(2), QDate(2026, 12, 16), 30, false, true, Urgency::None,
     u"Publishing failed 2 times in a row: MQTT broker broker.home:1883: could not connect. Check "
     "the targets under Publishing\u2026 in Vellmora."_s},
    {"publishingFailedOnce",
     publishingFailed(1),
     QDate(2026, 12, 16),
     30,
     false,
     false,
     Urgency::None,
     {}},
};

class HealthRule : public testing::TestWithParam<HealthCase>
{};

TEST_P(HealthRule, judgesAndTellsWhatToDo)
{
    const HealthCase &c = GetParam();
    const CollectionHealth health(c.status, c.newestDay, c.dayCount, kDevice, kToday);
    EXPECT_EQ(health.collectionBad(), c.collectionBad);
    EXPECT_EQ(health.publishingBad(), c.publishingBad);
    // A history running out of room can make the health bad as well, but these cases set no room,
    // so the two causes are enough here.
    EXPECT_EQ(health.isBad(), c.collectionBad || c.publishingBad);
    EXPECT_EQ(health.urgency(), c.urgency);
    EXPECT_EQ(health.text(), c.text);
    // An empty trouble has to mean good health, because the notices keep this string to tell a new
    // trouble from an old one.
    EXPECT_EQ(health.trouble().isEmpty(), !health.isBad());
}

// The prefix puts these cases in a suite called Cases/HealthRule, apart from the plain TEST cases
// that use the name HealthRule.
INSTANTIATE_TEST_SUITE_P(Cases, HealthRule, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HealthCase> &row) {
                             // GoogleTest uses this as part of the test's name, so each name must
                             // be unique and made of letters, digits and underscores.
                             return row.param.name;
                         });

// The days a run can still reach, whatever the clock's hour on a day that
// is 23 or 25 hours long.
TEST(HealthRule, countsCalendarDaysAcrossTheChangesOfSummerTime)
{
    const test::TempDir dir;
    const QString history =
        dir.write(u"history.csv"_s, "Date;Value\r\n2026-03-24;4711.25\r\n2026-03-25;4712.5\r\n");
    const QTimeZone berlin("Europe/Berlin");
    // 02:30 does not exist on 29 March in Berlin; 02:30 comes twice on 25
    // October.
    for (const QDateTime &now : {QDateTime(QDate(2026, 3, 29), QTime(1, 30), berlin),
                                 QDateTime(QDate(2026, 3, 29), QTime(3, 30), berlin),
                                 QDateTime(QDate(2026, 3, 29), QTime(23, 59), berlin)}) {
        const CollectionHealth health =
            CollectionHealth::read(history, u"30"_s, kDevice, SettableClock(now));
        // Stops the test before the optional is dereferenced below.
        ASSERT_TRUE(health.reach()) << now.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(health.reach()->firstMissing, QDate(2026, 3, 26));
        EXPECT_EQ(health.reach()->outOfReach, QDate(2026, 4, 26));
        // From 29 March to 26 April are 28 calendar days. At each of the three times, less than 28
        // times 24 hours remain until 26 April begins, so dividing the elapsed time and rounding
        // down would give 27.
        EXPECT_EQ(health.reach()->daysLeft, 28);
    }
    const QString autumn = dir.write(u"autumn.csv"_s, "Date;Value\r\n2026-09-25;4711.25\r\n");
    // The day has 25 hours and 02:30 falls in the repeated one. 26 September plus 31 days is 27
    // October, two days off at each of these hours.
    for (const int hour : {0, 2, 3, 23}) {
        const QDateTime now(QDate(2026, 10, 25), QTime(hour, 30), berlin);
        const CollectionHealth health =
            CollectionHealth::read(autumn, u"30"_s, kDevice, SettableClock(now));
        ASSERT_TRUE(health.reach());
        EXPECT_EQ(health.reach()->firstMissing, QDate(2026, 9, 26));
        EXPECT_EQ(health.reach()->outOfReach, QDate(2026, 10, 27));
        EXPECT_EQ(health.reach()->daysLeft, 2);
    }
}

TEST(HealthRule, newestDayIsTheNewestDateOfAValueLineWhateverItsValue)
{
    const test::TempDir dir;
    const QString history = dir.write(u"history.csv"_s, "Date;Value\r\n"
                                                        "2026-12-14;4711,25\r\n"
                                                        "2026-12-15;0,00\r\n"
                                                        "2026-12-20 a note, not a value\r\n"
                                                        "2026-13-01;4712\r\n"
                                                        "2026-12-13;4710.5\r\n");
    // The zero reading of 15 December counts. The line of 20 December does not, as text and not a
    // semicolon follows its date, nor does the one with month 13. The last line is older, so the
    // newest date is wanted and not the last one.
    EXPECT_EQ(CollectionHealth::newestDayOf(history), QDate(2026, 12, 15));
    // A history with just its header and one that does not exist both give a null date: known to
    // hold no day, unlike the folder below.
    EXPECT_EQ(CollectionHealth::newestDayOf(dir.write(u"empty.csv"_s, "Date;Value\r\n")), QDate());
    EXPECT_EQ(CollectionHealth::newestDayOf(dir.file(u"missing.csv"_s)), QDate());
    // A folder in the history's place cannot be read: nothing is known.
    EXPECT_EQ(CollectionHealth::newestDayOf(dir.path()), std::nullopt);
}

// One notice for each new trouble as the runs go on, each run's trouble
// remembered as the status file keeps it.
TEST(HealthNotice, comesOnceForEachNewTroubleAndOnceWhenGoodAgain)
{
    struct Run
    {
        const char *what;
        CollectionStatus status;
        QDate newestDay;
        QString title; // empty: no notice
    };
    // Today stays the same for all runs; an ever older newest day takes the place of passing time.
    // The order matters, as each run is compared with the trouble left by those before it. From
    // 2026-11-22 to 2026-11-17 the days left go from 7 to 2, all Week, so one notice covers them.
    // 2026-11-16 leaves one day and brings a new notice with a sharper title.
    const Run runs[] = {
        {"turns bad", status(0, 0, {}, kSilent), QDate(2026, 12, 13),
         u"Gas meter readings are not collected"_s},
        {"the same again", status(0, 0, {}, kSilent), QDate(2026, 12, 13), {}},
        {"another message", status(0, 0, {}, kNoFile), QDate(2026, 12, 13),
         u"Gas meter readings are not collected"_s},
        {"a week left", status(0, 0, {}, kNoFile), QDate(2026, 11, 22),
         u"Gas meter readings are not collected"_s},
        {"still a week", status(0, 0, {}, kNoFile), QDate(2026, 11, 21), {}},
        {"two days left", status(0, 0, {}, kNoFile), QDate(2026, 11, 17), {}},
        {"a day left", status(0, 0, {}, kNoFile), QDate(2026, 11, 16),
         u"A day of gas meter readings is about to be lost"_s},
        {"good again", status(0, 0), QDate(2026, 12, 16),
         u"Gas meter readings are collected again"_s},
        {"still good", status(0, 0), QDate(2026, 12, 16), {}},
        {"publishing fails", publishingFailed(2), QDate(2026, 12, 16),
         u"Gas meter readings are not published"_s},
        {"publishing works again", status(0, 0), QDate(2026, 12, 16),
         u"Gas meter readings are published again"_s},
    };
    // Starts empty, which stands for good health, so the first bad run is new.
    QString notified;
    for (const Run &run : runs) {
        const CollectionHealth health(run.status, run.newestDay, 30, kDevice, kToday);
        const std::optional<HealthNotice> notice = healthNotice(health, notified);
        EXPECT_EQ(notice.has_value(), !run.title.isEmpty()) << run.what;
        if (!notice)
            continue;
        EXPECT_EQ(notice->title, run.title) << run.what;
        // Tells a notice of trouble from one that says all is well again.
        EXPECT_EQ(notice->problem, health.isBad()) << run.what;
        EXPECT_EQ(notice->body, health.isBad() ? health.text()
                                               : u"The run on 2026-12-17 07:00 succeeded, and the "
                                                 "history reaches 2026-12-16."_s)
            << run.what;
        // Reached just after a notice, because a run without one has left the loop body above. The
        // trouble last told thus stays the one to compare with. Good health stores an empty
        // string, which lets a later trouble be told afresh.
        notified = health.trouble();
    }
}

// A history a little over ten years into its room, filling at one line of
// 20 characters a day: told a year, a month and a week before it is full,
// and once more when archiving made room.
TEST(HealthNotice, toldAYearAMonthAndAWeekBeforeTheHistoryIsFull)
{
    QStringList lines{u"Date;Value"_s};
    const QDate newest(2026, 12, 16);
    // Oldest day first, 2876 lines in all. Each has 19 characters, and the line break makes the 20
    // that the pace is reckoned with.
    for (int back = 2875; back >= 0; --back)
        lines << newest.addDays(-back).toString(Qt::ISODate) + u";12345,67"_s;
    const HistoryRoom room(lines);
    // 401 days after 2026-12-16 is 2028-01-21, the date in the text expected below. A change to
    // the number of lines or their length moves both.
    const QDate full = newest.addDays(401);
    // Each run's today is counted back from this date, so the test goes no further if it is wrong.
    ASSERT_EQ(room.fullOn(), full);

    struct Run
    {
        const char *what;
        qint64 daysBeforeFull;
        bool archived;
        QString title; // empty: no notice
    };
    // Notices are due at 365, 30 and 7 days. The 200 and 10 days fall between these steps and stay
    // silent, since the step reached before has been told.
    const Run runs[] = {
        {"more than a year", 366, false, {}},
        {"a year", 365, false, u"The gas meter history is filling up"_s},
        {"still the year", 200, false, {}},
        {"a month", 30, false, u"The gas meter history is filling up"_s},
        {"still the month", 10, false, {}},
        {"a week", 7, false, u"The gas meter history is filling up"_s},
        {"archived", 5, true, u"The gas meter history has room again"_s},
    };
    QString notified;
    for (const Run &run : runs) {
        const QDate today = full.addDays(-run.daysBeforeFull);
        CollectionStatus good = status(0, 0);
        // The helper dates a run 2026-12-17, so the time is moved to the day this run plays on.
        good.time = QDateTime(today, QTime(7, 0));
        // The newest day is always yesterday, which keeps the collection good, so any trouble
        // comes from the room alone.
        CollectionHealth health(good, today.addDays(-1), 30, kDevice, today);
        // After archiving, a history of just the header stands in, which has room to spare. The
        // room is not part of the constructor and has to be set before healthNotice looks at the
        // health.
        health.setHistoryRoom(run.archived ? HistoryRoom({u"Date;Value"_s}) : room);
        EXPECT_FALSE(health.collectionBad()) << run.what;
        const std::optional<HealthNotice> notice = healthNotice(health, notified);
        EXPECT_EQ(notice.has_value(), !run.title.isEmpty()) << run.what;
        if (notice) {
            EXPECT_EQ(notice->title, run.title) << run.what;
        }
        // The text is the same at each step, as it names the date the file is full and not the
        // days left.
        if (health.roomShort()) {
            EXPECT_EQ(health.text(),
                      u"The history file will be full on 2028-01-21 at the pace of its lines: "
                      "from then on every run fails until its older years are archived. "
                      "Right-click the history pane and choose Archive older years\u2026, or run "
                      "Vellmora --archive, to move them into the archive file beside it, where "
                      "the chart, the report and publishing still count them."_s)
                << run.what;
        }
        // Stored after every run, with or without a notice, so it follows the present state of the
        // room.
        notified = health.trouble();
    }
}

// The window's runs fill the history too: the room is judged before any
// background run, and a full history says so.
TEST(HealthRule, judgesTheHistorysRoomWithoutABackgroundRun)
{
    const test::TempDir dir;
    QByteArray full = "Date;Value\r\n";
    for (QDate day(2016, 1, 1); full.size() < 70'000; day = day.addDays(1))
        full += day.toString(Qt::ISODate).toUtf8() + ";12345,67\r\n";
    const QString history = dir.write(u"history.csv"_s, full);
    const SettableClock clock(QDateTime(QDate(2026, 12, 17), QTime(12, 0)));
    const CollectionHealth health = CollectionHealth::read(history, u"30"_s, kDevice, clock);
    // The folder holds nothing but the history, so there is no status of a run to judge by.
    EXPECT_FALSE(health.status().has_value());
    // A history that is full already reports Week, so the text is checked as well for the sentence
    // that says so.
    EXPECT_EQ(health.roomWarning(), HistoryRoom::Warning::Week);
    EXPECT_TRUE(health.isBad());
    EXPECT_TRUE(health.text().startsWith(
        u"The history file is full: every run fails until its older years are archived."_s))
        << health.text().toStdString();
}

} // namespace
} // namespace vellmora
