#include "CollectionStatus.h"

#include "QtPrinters.h"
#include "TempDir.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vellmora;

TEST(CollectionStatus, readsBackWhatItWrote)
{
    const test::TempDir dir;
    const QString path = CollectionStatus::pathFor(dir.file(u"history.csv"_s));
    EXPECT_EQ(path, dir.file(u"history.csv.last-run"_s));
    EXPECT_EQ(CollectionStatus::read(path), std::nullopt);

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
