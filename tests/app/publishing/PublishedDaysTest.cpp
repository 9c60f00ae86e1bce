#include "PublishedDays.h"

#include "Exceptions.h"
#include "PublishingSettings.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using vellmora::InfluxSettings;
using vellmora::PublishedDays;

TEST(PublishedDaysTest, KeepsWhatEachTargetGotPerDayAcrossAWrite)
{
    const vellmora::test::TempDir dir;
    const QString path = PublishedDays::pathFor(dir.file(u"Values.csv"_s));
    PublishedDays record;
    // Out of order, as a day found later in a gap would be, and sent again.
    record.add(u"a"_s, QDate(2024, 1, 2), "reading=101,consumption=1 1704153600");
    record.add(u"a"_s, QDate(2024, 1, 1), "reading=100 1704067200");
    record.add(u"b"_s, QDate(2024, 1, 2), "reading=7 1704153600");
    record.add(u"a"_s, QDate(2024, 1, 2), "reading=102,consumption=2 1704153600");
    record.write(path);

    const QByteArray text = dir.read(u"Values.csv.published"_s);
    EXPECT_TRUE(text.endsWith("\n[a]\n2024-01-01 reading=100 1704067200\n"
                              "2024-01-02 reading=102,consumption=2 1704153600\n"
                              "[b]\n2024-01-02 reading=7 1704153600\n"))
        << text.data();
    const PublishedDays read = PublishedDays::read(path);
    EXPECT_EQ(read, record);
    EXPECT_EQ(read.sent(u"a"_s, QDate(2024, 1, 2)),
              QByteArray("reading=102,consumption=2 1704153600"));
    EXPECT_EQ(read.sent(u"a"_s, QDate(2024, 1, 3)), std::nullopt);
    EXPECT_EQ(read.sent(u"c"_s, QDate(2024, 1, 2)), std::nullopt);

    record.remove(u"b"_s, QDate(2024, 1, 2));
    EXPECT_TRUE(record.days(u"b"_s).empty());
    EXPECT_EQ(record.days(u"a"_s).size(), 2u);
}

TEST(PublishedDaysTest, AMissingFileIsEmptyAndBrokenLinesAreLeftOut)
{
    const vellmora::test::TempDir dir;
    EXPECT_EQ(PublishedDays::read(dir.file(u"none"_s)), PublishedDays());

    dir.write(u"record"_s, "# comment\n2024-01-09 reading=1 1 before any target\n[t]\n"
                           "2024-13-01 reading=1 1\n2024-01-05\n2024-01-04 reading=4 1704326400\n");
    PublishedDays expected;
    expected.add(u"t"_s, QDate(2024, 1, 4), "reading=4 1704326400");
    EXPECT_EQ(PublishedDays::read(dir.file(u"record"_s)), expected);
}

// A record of the days alone: they count as sent as the history gives them
// now, so nothing is sent twice to a database that keeps every point.
TEST(PublishedDaysTest, AnEarlierVersionsRunsOfDaysReadAsSent)
{
    const vellmora::test::TempDir dir;
    dir.write(u"record"_s, "# The days each database has got; Vellmora sends it only the others.\n"
                           "2024-01-05 2024-01-01 reversed\n2024-13-01 2024-13-02 no date\n"
                           "2024-01-01 2024-01-02\n2024-01-01 2024-01-03 good target\n");
    PublishedDays expected;
    for (int day = 1; day <= 3; ++day)
        expected.add(u"good target"_s, QDate(2024, 1, day), {});
    const PublishedDays record = PublishedDays::read(dir.file(u"record"_s));
    EXPECT_EQ(record, expected);
    EXPECT_EQ(record.sent(u"good target"_s, QDate(2024, 1, 2)), QByteArray());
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
    record.add(u"a"_s, QDate(2024, 1, 1), "reading=1 1704067200");
    EXPECT_THROW(record.write(path), vellmora::EInOutError);
}
