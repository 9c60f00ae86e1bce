/*
 * Checks the small key=value file that tells how the last collection went: written, read back,
 * turned into text for the window and carried on from one run to the next. Each test works on real
 * files in a temporary folder. A run's status is made with following() from the one read before it
 * and then written, so the counters depend on that order.
 */
#include "CollectionStatus.h"

#include "QtPrinters.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <iterator>
#include <tuple>

using namespace Qt::StringLiterals;
using namespace vellmora;

TEST(CollectionStatus, readsBackWhatItWrote)
{
    const test::TempDir dir;
    const QString path = CollectionStatus::pathFor(dir.file(u"history.csv"_s));
    EXPECT_EQ(path, dir.file(u"history.csv.last-run"_s));
    // No file yet is an ordinary state and gives no status rather than an error.
    EXPECT_EQ(CollectionStatus::read(path), std::nullopt);

    // The line break in the message would start a new line in the file and be read as another key,
    // so writing turns it into a space.
    const CollectionStatus failed{QDateTime(QDate(2026, 12, 17), QTime(7, 0, 12)), 1, 2,
                                  u"Cannot create file \"x\".\nAccess denied"_s};
    failed.write(path);
    const std::optional<CollectionStatus> read = CollectionStatus::read(path);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->time, failed.time);
    EXPECT_EQ(read->exitCode, 1);
    EXPECT_EQ(read->daysAdded, 2);
    // One line per key, whatever the message held.
    EXPECT_EQ(read->message, u"Cannot create file \"x\". Access denied"_s);
}

TEST(CollectionStatus, fileThatIsNotOneIsNone)
{
    const test::TempDir dir;
    // In turn: a history file, a time that cannot be read, no exit code, an exit code that is no
    // number, and an empty file. A time and a numeric exit code are both needed.
    for (const QByteArray &bytes :
         {"Date;Value\r\n2026-12-16;4711,25\r\n"_ba, "Time=yesterday\nExitCode=0\n"_ba,
          "Time=2026-12-17T07:00:00\n"_ba, "Time=2026-12-17T07:00:00\nExitCode=zero\n"_ba,
          QByteArray()}) {
        const QString path = dir.write(u"x.last-run"_s, bytes);
        EXPECT_EQ(CollectionStatus::read(path), std::nullopt) << bytes.toStdString();
    }
}

TEST(CollectionStatus, describesTheRunForTheWindow)
{
    const QDateTime seven(QDate(2026, 12, 17), QTime(7, 0, 30));
    // The seconds of 07:00:30 are dropped. One day has its own singular, zero days have their own
    // words, and a failed run shows its message instead of a day count.
    const std::pair<CollectionStatus, QString> cases[] = {
        {{seven, 0, 1, {}}, u"Last background collection: 2026-12-17 07:00, 1 day added"_s},
        {{seven, 0, 3, {}}, u"Last background collection: 2026-12-17 07:00, 3 days added"_s},
        {{seven, 0, 0, {}}, u"Last background collection: 2026-12-17 07:00, no new day"_s},
        {{seven, 1, 0, u"The specified path was not found."_s},
         u"Last background collection: 2026-12-17 07:00, failed: The specified path was not found."_s},
    };
    for (const auto &[status, text] : cases)
        EXPECT_EQ(status.description(), text);
}

// What each run carries on from the one before: since when it failed, how
// often publishing failed in a row, what the desktop was told.
TEST(CollectionStatus, carriesTheRunsBeforeOnAndReadsBackWhatItCarries)
{
    const QDateTime monday(QDate(2026, 12, 14), QTime(7, 0, 5));
    struct Run
    {
        int exitCode;
        QString message;
        QDateTime lastSuccess;
        int failedRuns;
        int failedPublishings;
        QString publishingMessage;
    };
    // Exit code 1 is a failed collection: it raises failedRuns and keeps lastSuccess. Exit code 3
    // is a collection that worked but was not published: it renews lastSuccess, clears failedRuns
    // and raises failedPublishings. The failed run on day 4 leaves the publishing count at 1, so
    // day 5 makes it 2; exit code 0 on day 6 clears both.
    const Run runs[] = {
        {0, {}, monday, 0, 0, {}},
        {1, u"Disk full"_s, monday, 1, 0, {}},
        {1, u"Disk full"_s, monday, 2, 0, {}},
        {3, u"MQTT broker b:1883: refused"_s, monday.addDays(3), 0, 1,
         u"MQTT broker b:1883: refused"_s},
        {1, u"Disk full"_s, monday.addDays(3), 1, 1, u"MQTT broker b:1883: refused"_s},
        {3, u"InfluxDB http://db: HTTP 500"_s, monday.addDays(5), 0, 2,
         u"InfluxDB http://db: HTTP 500"_s},
        {0, {}, monday.addDays(6), 0, 0, {}},
    };
    const test::TempDir dir;
    const QString path = dir.file(u"history.csv.last-run"_s);
    for (int day = 0; day < static_cast<int>(std::size(runs)); ++day) {
        // On day 0 there is no file, so the chain starts from no status; later days read what the
        // day before wrote.
        CollectionStatus status =
            CollectionStatus::following(CollectionStatus::read(path), monday.addDays(day),
                                        runs[day].exitCode, 0, runs[day].message);
        // Set on one day alone to show what is carried on: the notification's text and id stay in
        // later runs, while the day not collected is gone on day 2.
        if (day == 1) {
            status.notCollectedDay = QDate(2026, 12, 14);
            status.notCollectedReason = u"data file: HTTP 404; message log: HTTP 404"_s;
            status.notified = u"collection: failed: Disk full"_s;
            // Above 2,147,483,647, so reading it back as a signed 32-bit number would lose it.
            status.notificationId = 4'000'000'001U;
        }
        status.write(path);
        const std::optional<CollectionStatus> read = CollectionStatus::read(path);
        ASSERT_TRUE(read) << "day " << day;
        EXPECT_EQ(read->lastSuccess, runs[day].lastSuccess) << "day " << day;
        EXPECT_EQ(read->failedRuns, runs[day].failedRuns) << "day " << day;
        EXPECT_EQ(read->failedPublishings, runs[day].failedPublishings) << "day " << day;
        EXPECT_EQ(read->publishingMessage, runs[day].publishingMessage) << "day " << day;
        EXPECT_EQ(read->notified, day == 0 ? QString() : u"collection: failed: Disk full"_s);
        EXPECT_EQ(read->notCollectedDay, day == 1 ? QDate(2026, 12, 14) : QDate());
        EXPECT_EQ(read->notificationId, day == 0 ? 0U : 4'000'000'001U);
    }
}

// A file of a Vellmora before the collection's health reads as if its run
// had been the first.
TEST(CollectionStatus, fileOfAnOlderVellmoraCountsItsRunAsTheFirst)
{
    const test::TempDir dir;
    // These files have four keys, so the rest is derived from the exit code: 0 and 3 take the
    // run's own time as the last success, 1 leaves that time invalid and counts one failed run,
    // and 3 counts one failed publishing.
    const std::tuple<QByteArray, QDateTime, int, int> cases[] = {
        {"Time=2026-12-17T07:00:31\nExitCode=0\nDaysAdded=1\nMessage=\n",
         QDateTime(QDate(2026, 12, 17), QTime(7, 0, 31)), 0, 0},
        {"Time=2026-12-17T07:00:31\nExitCode=1\nDaysAdded=0\nMessage=Disk full\n", QDateTime(), 1,
         0},
        {"Time=2026-12-17T07:00:31\nExitCode=3\nDaysAdded=1\nMessage=InfluxDB: down\n",
         QDateTime(QDate(2026, 12, 17), QTime(7, 0, 31)), 0, 1},
    };
    for (const auto &[bytes, lastSuccess, failedRuns, failedPublishings] : cases) {
        const std::optional<CollectionStatus> status =
            CollectionStatus::read(dir.write(u"old.last-run"_s, bytes));
        ASSERT_TRUE(status) << bytes.toStdString();
        EXPECT_EQ(status->lastSuccess, lastSuccess) << bytes.toStdString();
        EXPECT_EQ(status->failedRuns, failedRuns) << bytes.toStdString();
        EXPECT_EQ(status->failedPublishings, failedPublishings) << bytes.toStdString();
        EXPECT_EQ(status->notified, QString());
    }
}
