/*
 * Checks how HistoryRoom measures a value history against ValueHistory::Capacity and on which days
 * it warns that the history fills up. historyOfSize builds daily histories of an exact character
 * count, so the parameterized tests can sit one character to either side of the limit, or a known
 * number of days before it. The limit tests also write the same lines to a temporary folder and
 * load them with LoadCSV, which ties the computed room to what really loads. The last two tests
 * build their own lines, for the pace and for a history without days.
 */
#include "HistoryRoom.h"

#include "Exceptions.h"
#include "HistoryFile.h"
#include "MeterReadings.h"
#include "QtPrinters.h"
#include "TempDir.h"
#include "ValueHistory.h"

#include <gtest/gtest.h>

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;

const QDate kNewest(2035, 3, 1);

// A daily history up to kNewest of exactly size characters, one counted per
// line end: the header, a note that makes up the odd characters, then lines
// of 19 characters (20 with their end).
QStringList historyOfSize(qsizetype size)
{
    const QString header = u"Date;Value"_s;
    const qsizetype noteAndDays = size - (header.size() + 1);
    // One day fewer than would fit is taken, which leaves 20 to 39 characters for the note and its
    // line end. For size 1000, 989 remain after the header: 48 days take 960, the note 28 and its
    // end 1. The sum only comes out for a size of at least 31, as below that days turns negative.
    const qsizetype days = noteAndDays / 20 - 1;
    const qsizetype note = noteAndDays - days * 20 - 1;
    QStringList lines{header, QString(note, u'x')};
    for (qsizetype i = days - 1; i >= 0; --i)
        lines << kNewest.addDays(-i).toString(Qt::ISODate) + u";12345,67"_s;
    return lines;
}

struct LimitCase
{
    const char *name;
    qsizetype size;
    bool archive;
    bool loads;
};

class AroundTheLimit : public testing::TestWithParam<LimitCase>
{};

TEST_P(AroundTheLimit, loadsWhatFitsAndWarnsAWeekAhead)
{
    const LimitCase &c = GetParam();
    const QStringList lines = historyOfSize(c.size);
    const HistoryRoom room(lines);
    EXPECT_EQ(room.used(), c.size);
    // Signed on purpose of the overfull cases: one character over the limit is -1 left, not 0.
    EXPECT_EQ(room.left(), ValueHistory::Capacity - c.size);
    // With at most one character left and 20 needed a day, the day after the newest is itself the
    // day that no longer fits.
    EXPECT_EQ(room.warning(kNewest.addDays(1)), HistoryRoom::Warning::Week);
    EXPECT_FALSE(room.canTake(60));

    test::TempDir dir;
    const QString path = dir.write(u"history.csv"_s, test::crlfLines(lines));
    std::size_t archived = 0;
    if (c.archive) {
        // The archive lies beside the history. The loaded lines must still equal lines alone, so
        // its days take no room even when the history is exactly full.
        dir.write(u"history.archive.csv"_s,
                  test::crlfLines({u"Date;Value"_s, u"1999-01-01;1,00"_s, u"1999-01-02;2,00"_s}));
        archived = 2;
    }
    ValueHistory history;
    if (c.loads) {
        LoadCSV(path, history);
        EXPECT_EQ(history.lines(), lines);
    } else {
        try {
            LoadCSV(path, history);
            // Leaves the test at once, so a load over the limit cannot pass for want of an
            // exception.
            FAIL() << "loaded";
        } catch (const EOutOfResources &failure) {
            EXPECT_EQ(failure.message(), u"RichEdit line insertion error"_s);
        }
    }
    // What counts the gas reads it all, the archive's days too.
    EXPECT_EQ(ReadWholeHistory(path).size(), static_cast<std::size_t>(lines.size() - 2) + archived);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AroundTheLimit,
    testing::Values(LimitCase{"oneShort", ValueHistory::Capacity - 1, false, true},
                    LimitCase{"exactlyFull", ValueHistory::Capacity, false, true},
                    LimitCase{"overByOne", ValueHistory::Capacity + 1, false, false},
                    LimitCase{"oneShortWithAnArchive", ValueHistory::Capacity - 1, true, true},
                    LimitCase{"exactlyFullWithAnArchive", ValueHistory::Capacity, true, true},
                    LimitCase{"overByOneWithAnArchive", ValueHistory::Capacity + 1, true, false}),
    [](const testing::TestParamInfo<LimitCase> &param) { return std::string(param.param.name); });

struct WarningCase
{
    const char *name;
    qint64 daysBeforeFull;
    HistoryRoom::Warning warning;
};

class WarningDates : public testing::TestWithParam<WarningCase>
{};

TEST_P(WarningDates, warnsAYearAMonthAndAWeekBeforeTheHistoryIsFull)
{
    // 20 characters a day and 20,000 left: full on the 1,001st day.
    const HistoryRoom room(historyOfSize(ValueHistory::Capacity - 20'000));
    // The dates below rest on this pace and on the day worked out from it, so the test stops if
    // either differs.
    ASSERT_EQ(room.perDay(), 20.0);
    const QDate full = kNewest.addDays(1001);
    ASSERT_EQ(room.fullOn(), full);
    EXPECT_EQ(room.warning(full.addDays(-GetParam().daysBeforeFull)), GetParam().warning);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WarningDates,
    testing::Values(WarningCase{"aYearAndADay", 366, HistoryRoom::Warning::None},
                    WarningCase{"aYear", 365, HistoryRoom::Warning::Year},
                    WarningCase{"aMonthAndADay", 31, HistoryRoom::Warning::Year},
                    WarningCase{"aMonth", 30, HistoryRoom::Warning::Month},
                    WarningCase{"aWeekAndADay", 8, HistoryRoom::Warning::Month},
                    WarningCase{"aWeek", 7, HistoryRoom::Warning::Week},
                    WarningCase{"theDay", 0, HistoryRoom::Warning::Week}),
    [](const testing::TestParamInfo<WarningCase> &param) { return std::string(param.param.name); });

TEST(HistoryRoom, takesThePaceFromTheLastYearOnly)
{
    // Ten years of one line a week, then a year of one a day.
    QStringList lines{u"Date;Value"_s};
    // Both ends count, so this is 365 daily lines. The weekly lines before come to 20 / 7, about
    // 2.9 characters a day, and would pull an average that reached back to them below 20.
    const QDate daily = kNewest.addDays(-364);
    for (QDate day = daily.addYears(-10); day < daily; day = day.addDays(7))
        lines << day.toString(Qt::ISODate) + u";12345,67"_s;
    for (QDate day = daily; day <= kNewest; day = day.addDays(1))
        lines << day.toString(Qt::ISODate) + u";12345,67"_s;
    const HistoryRoom room(lines);
    EXPECT_EQ(room.perDay(), 20.0);
    EXPECT_TRUE(room.canTake(60));
}

TEST(HistoryRoom, withoutADayHasNoDateToBeFull)
{
    // A header alone gives no pace to reckon with, so there is no date and no warning, whatever
    // day is asked about.
    const HistoryRoom room({u"Date;Value"_s});
    EXPECT_EQ(room.fullOn(), std::nullopt);
    EXPECT_EQ(room.warning(kNewest), HistoryRoom::Warning::None);
    EXPECT_FALSE(HistoryRoom::read(u"/nowhere/history.csv"_s).has_value());
}

} // namespace
} // namespace vellmora
