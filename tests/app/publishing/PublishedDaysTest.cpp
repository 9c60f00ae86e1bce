#include "PublishedDays.h"

#include "Exceptions.h"
#include "PublishingSettings.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using vellmora::InfluxSettings;
using vellmora::PublishedDays;

namespace {

std::vector<QDate> daysFrom(QDate first, int count)
{
    std::vector<QDate> days;
    for (int i = 0; i < count; ++i)
        days.push_back(first.addDays(i));
    return days;
}

} // namespace

TEST(PublishedDaysTest, KeepsRunsOfDaysPerTargetAcrossAWrite)
{
    const vellmora::test::TempDir dir;
    const QString path = PublishedDays::pathFor(dir.file(u"Values.csv"_s));
    PublishedDays record;
    // Out of order and overlapping, as a day found later in a gap would be.
    record.add(u"a"_s, daysFrom(QDate(2024, 1, 1), 31));
    record.add(u"a"_s, {QDate(2024, 3, 1), QDate(2024, 1, 15), QDate(2024, 2, 1)});
    record.add(u"b"_s, {QDate(2024, 1, 2)});
    record.write(path);

    const QByteArray text = dir.read(u"Values.csv.published"_s);
    EXPECT_TRUE(text.contains("\n2024-01-01 2024-02-01 a\n2024-03-01 2024-03-01 a\n"))
        << text.data();
    const PublishedDays read = PublishedDays::read(path);
    EXPECT_EQ(read, record);
    for (const auto &[day, expected] :
         std::vector<std::pair<QDate, bool>>{{QDate(2023, 12, 31), false},
                                             {QDate(2024, 1, 1), true},
                                             {QDate(2024, 2, 1), true},
                                             {QDate(2024, 2, 2), false},
                                             {QDate(2024, 3, 1), true},
                                             {QDate(2024, 3, 2), false}})
        EXPECT_EQ(read.contains(u"a"_s, day), expected) << qPrintable(day.toString(Qt::ISODate));
    EXPECT_TRUE(read.contains(u"b"_s, QDate(2024, 1, 2)));
    EXPECT_FALSE(read.contains(u"c"_s, QDate(2024, 1, 2)));
}

TEST(PublishedDaysTest, AMissingFileIsEmptyAndBrokenLinesAreLeftOut)
{
    const vellmora::test::TempDir dir;
    EXPECT_EQ(PublishedDays::read(dir.file(u"none"_s)), PublishedDays());

    dir.write(u"record"_s, "# comment\n2024-01-05 2024-01-01 reversed\n2024-13-01 2024-13-02 "
                           "no date\n2024-01-01 2024-01-02\n2024-01-01 2024-01-03 good target\n");
    const PublishedDays record = PublishedDays::read(dir.file(u"record"_s));
    PublishedDays expected;
    expected.add(u"good target"_s, daysFrom(QDate(2024, 1, 1), 3));
    EXPECT_EQ(record, expected);
}

TEST(PublishedDaysTest, ATargetIsWhereThePointsLandWithoutTheLogin)
{
    InfluxSettings v1;
    v1.url = u"http://user:secret@db.home:8086/"_s;
    v1.database = u"home"_s;
    EXPECT_EQ(PublishedDays::targetOf(v1),
              u"InfluxDB 1 http://db.home:8086 home gas meter=gasmeter"_s);

    InfluxSettings v2 = v1;
    v2.version = 2;
    v2.org = u"house"_s;
    v2.bucket = u"meters"_s;
    v2.meter = u"cellar"_s;
    EXPECT_EQ(PublishedDays::targetOf(v2),
              u"InfluxDB 2 http://db.home:8086 house/meters gas meter=cellar"_s);
}

TEST(PublishedDaysTest, AWriteThatCannotBeMadeRaises)
{
    const vellmora::test::TempDir dir;
    const QString path = dir.file(u"missing folder/record"_s);
    PublishedDays record;
    record.add(u"a"_s, {QDate(2024, 1, 1)});
    EXPECT_THROW(record.write(path), vellmora::EInOutError);
}
