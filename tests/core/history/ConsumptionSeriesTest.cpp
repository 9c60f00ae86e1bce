/*
 * Turns small meter histories, written as "date;value" lines, into readings and a
 * ConsumptionSeries and compares the bars, summaries, CSV and tooltips made from them with
 * expected text. Tests with many cases take their rows from a table of structs, and results are
 * flattened to strings so that a failed comparison can be read. Range arithmetic (shifting,
 * default ranges, billing years) is mostly tested on dates alone, with no history behind it. No
 * test depends on another, so they can run in any order.
 */
#include "ConsumptionSeries.h"

#include "ConsumptionText.h"
#include "Exceptions.h"
#include "MeterReadings.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;

// Stands above the case tables because these call dailyLines, which uses it, while they are being
// initialised. Objects in one file are initialised in the order of their definition.
const FormatSettings kComma{u','};

// Daily lines "date;value" in the comma format, from first on, one per step.
QStringList dailyLines(QDate first, double start, const std::vector<double> &steps)
{
    // The result has one line more than there are steps. The first line is only the starting
    // count: use is the difference between two readings, so a history has to begin one day before
    // the first day that should show use.
    QStringList lines;
    double value = start;
    lines << first.toString(u"yyyy-MM-dd"_s) + u';' + FormatDecimal(value, 2, kComma);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // The sum is kept unrounded and only its text is cut to two decimals, so rounding does not
        // add up over a long history. From 4711.25 with steps of 1.5 the lines read 4711,25,
        // 4712,75, 4714,25 and so on.
        value += steps[i];
        lines << first.addDays(static_cast<qint64>(i) + 1).toString(u"yyyy-MM-dd"_s) + u';' +
                     FormatDecimal(value, 2, kComma);
    }
    return lines;
}

QStringList daily(QDate first, QDate last, double perDay)
{
    // daysTo leaves out the first day, which has its own line already: 2024-12-22 to 2025-01-12 is
    // 21 steps and 22 lines. The last day must not lie before the first, as a negative distance
    // would turn into a huge vector size.
    return dailyLines(first, 1000,
                      std::vector<double>(static_cast<std::size_t>(first.daysTo(last)), perDay));
}

// GoogleTest accepts letters, digits and underscores in these names and wants them unique within a
// suite, so the name fields of the tables are single words without blanks.
template <typename Case> std::string caseName(const testing::TestParamInfo<Case> &param)
{
    return param.param.name;
}

// " no-reading", " misread", " in-doubt" for each line of the bar that is
// not counted.
QString notCounted(const ConsumptionBar &bar)
{
    QString text;
    // The marks keep the order of the verdicts. A verdict of any other kind adds no text here;
    // resets are shown by describe from the bar's own count.
    for (const ReadingVerdict &verdict : bar.verdicts) {
        if (verdict.kind == ReadingKind::NoReading)
            text += u" no-reading"_s;
        else if (verdict.kind == ReadingKind::Misread)
            text += u" misread"_s;
        else if (verdict.kind == ReadingKind::InDoubt)
            text += u" in-doubt"_s;
    }
    return text;
}

// A bar as "name total days" with "spread" and "reset" marks and the lines
// not counted; "name -" for a bar without readings.
QString describe(const ConsumptionBar &bar)
{
    // The lines not counted are appended here too, since a day can have a line but no use: the
    // newest day in doubt reads "2024-01-03 - in-doubt".
    if (!bar.hasData())
        return bar.name + u" -"_s + notCounted(bar);
    // The default settings write a decimal point, so the expected bars read "1.50" although the
    // histories are written with commas.
    QString text = bar.name + u' ' + FormatDecimal(bar.total(), 2, FormatSettings{}) + u' ' +
                   QString::number(bar.days) + u'd';
    // Any count above zero gives the same mark, and the marks come in a fixed order: spread,
    // reset, then the lines not counted. Expected texts have to follow it, as in "2024-W01 4.00 3d
    // spread misread".
    if (bar.spread > 0)
        text += u" spread"_s;
    if (bar.resets > 0)
        text += u" reset"_s;
    return text + notCounted(bar);
}

// One row of the bar table. The difference between two readings counts for the days after the
// earlier one up to and including the later one. Readings of 100 on 1 January and 104 on 5 January
// therefore give 1.00 to each of the days 2 to 5, all marked as spread, and nothing to 1 January.
struct BarCase
{
    const char *name;
    QStringList history;
    ConsumptionView view;
    // Both ends belong to the range. It cuts periods at its edges, so a week bar can hold fewer
    // than seven days.
    DateRange range;
    // One text, in the form describe gives, for each period the range touches, in order of date.
    // Periods without use are listed as well.
    QStringList bars;
};

// GoogleTest finds this overload through the namespace of the argument, so it has to stay in the
// same namespace as the struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const BarCase &c, std::ostream *out)
{
    *out << c.name;
}

class ConsumptionBars : public testing::TestWithParam<BarCase>
{};

TEST_P(ConsumptionBars, givePerPeriodUse)
{
    const BarCase &c = GetParam();
    // The history goes through the real line reader, so these cases cover passing over bad lines
    // as well. With no valid line for 2024-01-03, the readings 101,75 and 103,25 around it leave
    // 1.50 for two days, 0.75 each.
    const ConsumptionSeries series(ReadMeterReadings(c.history));
    QStringList bars;
    for (const ConsumptionBar &bar : series.bars(c.view, c.range))
        bars << describe(bar);
    // Whole lists are compared, so a missing, surplus or misplaced bar fails as much as a wrong
    // number.
    EXPECT_EQ(bars, c.bars);
}

// A reset adds no use for its day but the day still counts: the week of 100, 102, 5 and 7,25 has
// 2.00 + 0.00 + 2.25 = 4.25 over 3 days. A misread is left out and its neighbours share the
// difference: with 202,50 between 102 and 104, two days get 1.00 each and the week 4.00. Weeks are
// ISO weeks, so 30 December 2024 already belongs to 2025-W01. A range from 1 to 7 January 2025
// cuts that week to 5 days at 2.00 each, which is 10.00.
const BarCase kBarCases[] = {
    {"steadyDays",
     dailyLines(QDate(2024, 1, 1), 4711.25, {1.5, 1.5, 1.5, 1.5}),
     ConsumptionView::Day,
     {QDate(2024, 1, 1), QDate(2024, 1, 5)},
     {u"2024-01-01 -"_s, u"2024-01-02 1.50 1d"_s, u"2024-01-03 1.50 1d"_s, u"2024-01-04 1.50 1d"_s,
      u"2024-01-05 1.50 1d"_s}},
    {"gapOfThreeDaysSharesTheDifference",
     {u"2024-01-01;100,00"_s, u"2024-01-05;104,00"_s, u"2024-01-06;104,50"_s},
     ConsumptionView::Day,
     {QDate(2024, 1, 2), QDate(2024, 1, 6)},
     {u"2024-01-02 1.00 1d spread"_s, u"2024-01-03 1.00 1d spread"_s,
      u"2024-01-04 1.00 1d spread"_s, u"2024-01-05 1.00 1d spread"_s, u"2024-01-06 0.50 1d"_s}},
    {"resetIsNoNegativeUse",
     {u"2024-01-01;100,00"_s, u"2024-01-02;102,00"_s, u"2024-01-03;5,00"_s, u"2024-01-04;7,25"_s},
     ConsumptionView::Day,
     {QDate(2024, 1, 2), QDate(2024, 1, 4)},
     {u"2024-01-02 2.00 1d"_s, u"2024-01-03 0.00 1d reset"_s, u"2024-01-04 2.25 1d"_s}},
    // The device set to a new count: no day uses 8,567 m³.
    {"newCountIsNoUse",
     {u"2026-12-11;12140,00"_s, u"2026-12-12;12141,50"_s, u"2026-12-13;12143,20"_s,
      u"2026-12-14;20710,54"_s, u"2026-12-15;20712,54"_s},
     ConsumptionView::Day,
     {QDate(2026, 12, 13), QDate(2026, 12, 15)},
     {u"2026-12-13 1.70 1d"_s, u"2026-12-14 0.00 1d reset"_s, u"2026-12-15 2.00 1d"_s}},
    {"resetInAWeek",
     {u"2024-01-01;100,00"_s, u"2024-01-02;102,00"_s, u"2024-01-03;5,00"_s, u"2024-01-04;7,25"_s},
     ConsumptionView::Week,
     {QDate(2024, 1, 1), QDate(2024, 1, 7)},
     {u"2024-W01 4.25 3d reset"_s}},
    {"notesHeaderAndMalformedLinesArePassedOver",
     {u"Date;Value"_s, u""_s, u"meter replaced 2024-01-03"_s, u"2024-01-01;100,50"_s,
      u"2024-01-02;101,75"_s, u"2024-01-03;x"_s, u"2024-01-03;102,00;note"_s,
      u"2024-01-03;1.002,00"_s, u"2024-13-01;1,00"_s, u"2024-02-30;1,00"_s, u" 2024-01-03;9,00"_s,
      u"2024-1-03;9,00"_s, u"2024-01-04;103,25"_s},
     ConsumptionView::Day,
     {QDate(2024, 1, 2), QDate(2024, 1, 4)},
     {u"2024-01-02 1.25 1d"_s, u"2024-01-03 0.75 1d spread"_s, u"2024-01-04 0.75 1d spread"_s}},
    {"linesOutOfOrderAndTheLaterOfTwoForADay",
     {u"2024-01-03;110,00"_s, u"2024-01-01;100,00"_s, u"2024-01-02;999,00"_s,
      u"2024-01-02;104,00"_s},
     ConsumptionView::Day,
     {QDate(2024, 1, 2), QDate(2024, 1, 3)},
     {u"2024-01-02 4.00 1d"_s, u"2024-01-03 6.00 1d"_s}},
    {"isoWeek53AcrossTheYearEnd",
     daily(QDate(2020, 12, 21), QDate(2021, 1, 10), 1),
     ConsumptionView::Week,
     {QDate(2020, 12, 21), QDate(2021, 1, 10)},
     {u"2020-W52 6.00 6d"_s, u"2020-W53 7.00 7d"_s, u"2021-W01 7.00 7d"_s}},
    {"isoWeek1StartsInTheOldYear",
     daily(QDate(2024, 12, 22), QDate(2025, 1, 12), 2),
     ConsumptionView::Week,
     {QDate(2024, 12, 23), QDate(2025, 1, 12)},
     {u"2024-W52 14.00 7d"_s, u"2025-W01 14.00 7d"_s, u"2025-W02 14.00 7d"_s}},
    {"rangeCutsWeeks",
     daily(QDate(2024, 12, 22), QDate(2025, 1, 12), 2),
     ConsumptionView::Week,
     {QDate(2025, 1, 1), QDate(2025, 1, 7)},
     {u"2025-W01 10.00 5d"_s, u"2025-W02 4.00 2d"_s}},
    {"monthsAcrossTheYearEnd",
     daily(QDate(2023, 11, 30), QDate(2024, 2, 1), 0.5),
     ConsumptionView::Month,
     {QDate(2023, 12, 1), QDate(2024, 1, 31)},
     {u"2023-12 15.50 31d"_s, u"2024-01 15.50 31d"_s}},
    {"leapDayCounts",
     daily(QDate(2024, 1, 31), QDate(2024, 3, 1), 1),
     ConsumptionView::Month,
     {QDate(2024, 2, 1), QDate(2024, 3, 31)},
     {u"2024-02 29.00 29d"_s, u"2024-03 1.00 1d"_s}},
    {"gapOverTheLeapDay",
     {u"2024-02-27;100,00"_s, u"2024-03-02;104,00"_s},
     ConsumptionView::Day,
     {QDate(2024, 2, 28), QDate(2024, 3, 2)},
     {u"2024-02-28 1.00 1d spread"_s, u"2024-02-29 1.00 1d spread"_s,
      u"2024-03-01 1.00 1d spread"_s, u"2024-03-02 1.00 1d spread"_s}},
    {"rangeReachesBackBeforeTheFirstReading",
     daily(QDate(2024, 3, 10), QDate(2024, 3, 20), 3),
     ConsumptionView::Month,
     {QDate(2024, 1, 1), QDate(2024, 3, 31)},
     {u"2024-01 -"_s, u"2024-02 -"_s, u"2024-03 30.00 10d"_s}},
    {"yearsOfAHistory",
     daily(QDate(2023, 12, 31), QDate(2025, 1, 1), 1),
     ConsumptionView::Year,
     {QDate(2023, 1, 1), QDate(2025, 12, 31)},
     {u"2023 -"_s, u"2024 366.00 366d"_s, u"2025 1.00 1d"_s}},
    // The day file held no value: the days around share the difference, and
    // the day after is no 4766,25 m³ day.
    {"noReadingIsAGap",
     {u"2026-11-20;4761,25"_s, u"2026-11-21;0,00"_s, u"2026-11-22;4766,25"_s},
     ConsumptionView::Day,
     {QDate(2026, 11, 21), QDate(2026, 11, 22)},
     {u"2026-11-21 2.50 1d spread no-reading"_s, u"2026-11-22 2.50 1d spread"_s}},
    {"misreadDipIsAGap",
     {u"2024-01-01;100,00"_s, u"2024-01-02;102,00"_s, u"2024-01-03;2,00"_s, u"2024-01-04;104,00"_s},
     ConsumptionView::Day,
     {QDate(2024, 1, 2), QDate(2024, 1, 4)},
     {u"2024-01-02 2.00 1d"_s, u"2024-01-03 1.00 1d spread misread"_s,
      u"2024-01-04 1.00 1d spread"_s}},
    {"misreadSpikeInAWeek",
     {u"2024-01-01;100,00"_s, u"2024-01-02;102,00"_s, u"2024-01-03;202,50"_s,
      u"2024-01-04;104,00"_s},
     ConsumptionView::Week,
     {QDate(2024, 1, 1), QDate(2024, 1, 7)},
     {u"2024-W01 4.00 3d spread misread"_s}},
    // The newest day has no bar of its own yet, but its line shows.
    {"newestInDoubtEndsTheUseBeforeIt",
     {u"2024-01-01;100,00"_s, u"2024-01-02;102,00"_s, u"2024-01-03;90,00"_s},
     ConsumptionView::Day,
     {QDate(2024, 1, 2), QDate(2024, 1, 3)},
     {u"2024-01-02 2.00 1d"_s, u"2024-01-03 - in-doubt"_s}},
    {"oneReadingHasNoUse",
     {u"2024-01-01;100,00"_s},
     ConsumptionView::Month,
     {QDate(2024, 1, 1), QDate(2024, 1, 31)},
     {u"2024-01 -"_s}},
};

// Each row becomes a test of its own, for example
// Cases/ConsumptionBars.givePerPeriodUse/steadyDays, and can be run alone by that name.
INSTANTIATE_TEST_SUITE_P(Cases, ConsumptionBars, testing::ValuesIn(kBarCases), caseName<BarCase>);

// One row of the summary table: a history, the range asked for and the complete text expected,
// line breaks included.
struct SummaryCase
{
    const char *name;
    QStringList history;
    DateRange range;
    QString text;
};

void PrintTo(const SummaryCase &c, std::ostream *out)
{
    *out << c.name;
}

class ConsumptionSummaries : public testing::TestWithParam<SummaryCase>
{};

TEST_P(ConsumptionSummaries, compareWithTheYearBefore)
{
    const SummaryCase &c = GetParam();
    const ConsumptionSeries series(ReadMeterReadings(c.history));
    // The range goes in twice: once to compute the figures and once to be named in the heading.
    // The heading keeps the full range even when readings cover only part of it.
    EXPECT_EQ(ConsumptionSummaryText(c.range, series.summary(c.range), kComma), c.text);
}

// Two joined years whose daily use differs, 2 in 2023 and 1 in 2024, so that a comparison with the
// year before has a known result of -50 %.
QStringList twoYears()
{
    QStringList lines = daily(QDate(2023, 1, 1), QDate(2023, 12, 31), 2);
    // 2023 ends at 1000 + 364 * 2; 2024 goes on at one a day.
    QStringList next =
        dailyLines(QDate(2024, 1, 1), 1000 + 364 * 2 + 1, std::vector<double>(100, 1.0));
    // The second part begins at 1729 on 1 January, one above the 1728 of 31 December, so the join
    // is neither a gap nor a reset. Its 100 further days end on 10 April 2024, which leaves that
    // month unfinished.
    return lines + next;
}

// March 2024 has 31 days at 1, against 62 a year before: (31 - 62) / 62 is -50 %. April 2024 has
// only ten known days, so it is set against 1 to 10 April 2023, 10 to 20, and not against the full
// month. With zero use a year before there is nothing to divide by and the percentage is left out.
// A range of a single day is named by one date.
const SummaryCase kSummaryCases[] = {
    {"wholeMonthAgainstTheYearBefore",
     twoYears(),
     {QDate(2024, 3, 1), QDate(2024, 3, 31)},
     u"2024-03-01 \u2013 2024-03-31: 31,00 m\u00B3, 1,00 m\u00B3 per day\n"
     u"A year before (2023-03-01 \u2013 2023-03-31): 62,00 m\u00B3, 2,00 m\u00B3 per day, "
     u"change -50,0 %"_s},
    {"runningMonthComparesItsKnownDaysOnly",
     twoYears(),
     {QDate(2024, 4, 1), QDate(2024, 4, 30)}, // readings up to 10 April
     u"2024-04-01 \u2013 2024-04-30: 10,00 m\u00B3, 1,00 m\u00B3 per day\n"
     u"A year before (2023-04-01 \u2013 2023-04-10): 20,00 m\u00B3, 2,00 m\u00B3 per day, "
     u"change -50,0 %"_s},
    {"historyTooShortForTheYearBefore",
     daily(QDate(2024, 2, 28), QDate(2024, 3, 31), 1.5),
     {QDate(2024, 3, 1), QDate(2024, 3, 31)},
     u"2024-03-01 \u2013 2024-03-31: 46,50 m\u00B3, 1,50 m\u00B3 per day\n"
     u"A year before: not in the history"_s},
    {"noUseAYearBeforeGivesNoPercent",
     daily(QDate(2023, 2, 28), QDate(2024, 4, 1), 0),
     {QDate(2024, 3, 1), QDate(2024, 3, 1)},
     u"2024-03-01: 0,00 m\u00B3, 0,00 m\u00B3 per day\n"
     u"A year before (2023-03-01): 0,00 m\u00B3, 0,00 m\u00B3 per day"_s},
    {"noReadingsInTheRange",
     daily(QDate(2024, 3, 1), QDate(2024, 3, 5), 1),
     {QDate(2024, 1, 1), QDate(2024, 1, 31)},
     u"2024-01-01 \u2013 2024-01-31: no readings"_s},
};

INSTANTIATE_TEST_SUITE_P(Cases, ConsumptionSummaries, testing::ValuesIn(kSummaryCases),
                         caseName<SummaryCase>);

// One row of the shift table. A negative number of steps moves the range back in time.
struct ShiftCase
{
    const char *name;
    DateRange range;
    int steps;
    DateRange shifted;
};

class ConsumptionRanges : public testing::TestWithParam<ShiftCase>
{};

TEST_P(ConsumptionRanges, shiftByTheirOwnLength)
{
    const ShiftCase &c = GetParam();
    EXPECT_EQ(ShiftRange(c.range, c.steps), c.shifted);
}

// Whole months and years move by the calendar and take the length of their new period, so 31 days
// of January become 29 of February 2024. Other ranges move by their number of days: 10 to 29
// February 2024 is 20 days and is followed by 1 to 20 March. The two weeks from 30 December 2024
// are 14 days and move on to 13 January.
const ShiftCase kShiftCases[] = {
    {"monthIntoLeapFebruary",
     {QDate(2024, 1, 1), QDate(2024, 1, 31)},
     1,
     {QDate(2024, 2, 1), QDate(2024, 2, 29)}},
    {"monthBackOverTheYearEnd",
     {QDate(2024, 1, 1), QDate(2024, 1, 31)},
     -1,
     {QDate(2023, 12, 1), QDate(2023, 12, 31)}},
    {"year",
     {QDate(2024, 1, 1), QDate(2024, 12, 31)},
     -1,
     {QDate(2023, 1, 1), QDate(2023, 12, 31)}},
    {"weeksByDays",
     {QDate(2024, 12, 30), QDate(2025, 1, 12)},
     1,
     {QDate(2025, 1, 13), QDate(2025, 1, 26)}},
    {"anyDays",
     {QDate(2024, 2, 10), QDate(2024, 2, 29)},
     1,
     {QDate(2024, 3, 1), QDate(2024, 3, 20)}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ConsumptionRanges, testing::ValuesIn(kShiftCases),
                         caseName<ShiftCase>);

// A plain TEST can share the suite name with the TEST_P above, because the instantiated suite
// carries the prefix "Cases/".
TEST(ConsumptionRanges, defaultRangesEndInTheAnchorsPeriod)
{
    const QDate anchor(2025, 1, 2); // a Thursday in 2025-W01
    // Days are shown for the whole month that holds the anchor, including days after it.
    EXPECT_EQ(DefaultRange(ConsumptionView::Day, anchor, 2019),
              (DateRange{QDate(2025, 1, 1), QDate(2025, 1, 31)}));
    // Thirteen whole weeks, from a Monday to the Sunday of the anchor's week: 7 October to 5
    // January is 91 days.
    EXPECT_EQ(DefaultRange(ConsumptionView::Week, anchor, 2019),
              (DateRange{QDate(2024, 10, 7), QDate(2025, 1, 5)}));
    EXPECT_EQ(DefaultRange(ConsumptionView::Month, anchor, 2019),
              (DateRange{QDate(2025, 1, 1), QDate(2025, 12, 31)}));
    // Here the first year passed in sets the start of the range. In the three views above, 2019
    // leaves no trace in the result.
    EXPECT_EQ(DefaultRange(ConsumptionView::Year, anchor, 2019),
              (DateRange{QDate(2019, 1, 1), QDate(2025, 12, 31)}));
}

// One row of the billing year table: a day, the start of the billing year, and the period and name
// expected for that day.
struct BillingYearCase
{
    const char *name;
    QDate day;
    // Month, then day. Empty braces mean 1 January, which makes the billing year equal to the
    // calendar year.
    BillingYearStart start;
    DateRange period;
    // The first day of the period in full, since a year number alone would not tell where the
    // period begins.
    QString periodName;
};

class BillingYears : public testing::TestWithParam<BillingYearCase>
{};

TEST_P(BillingYears, runFromTheirStartToTheDayBeforeItAYearLater)
{
    const BillingYearCase &c = GetParam();
    // The day can lie anywhere in its billing year, the first and last day included, and has to
    // lead to the same period.
    EXPECT_EQ(PeriodOf(ConsumptionView::BillingYear, c.day, c.start), c.period);
    EXPECT_EQ(PeriodName(ConsumptionView::BillingYear, c.day, c.start), c.periodName);
    // Moving by one goes to the next such year, over a leap day too.
    EXPECT_EQ(ShiftRange(c.period, 1, c.start),
              PeriodOf(ConsumptionView::BillingYear, c.period.last.addDays(1), c.start));
    // The expected neighbour is found by asking for the period of the day just outside this one,
    // so no length has to be written down. That matters around leap days: 2023-03-15 to 2024-03-14
    // has 366 days, the year after it 365.
    EXPECT_EQ(ShiftRange(c.period, -1, c.start),
              PeriodOf(ConsumptionView::BillingYear, c.period.first.addDays(-1), c.start));
}

// The rows come in pairs around a boundary. With a start on 1 October, 2026-09-30 still belongs to
// the year begun in 2025. With a start on 15 March, 14 and 15 March 2024 fall into neighbouring
// years.
const BillingYearCase kBillingYearCases[] = {
    {"onItsFirstDay",
     QDate(2025, 10, 1),
     {10, 1},
     {QDate(2025, 10, 1), QDate(2026, 9, 30)},
     u"2025-10-01"_s},
    {"onItsLastDay",
     QDate(2026, 9, 30),
     {10, 1},
     {QDate(2025, 10, 1), QDate(2026, 9, 30)},
     u"2025-10-01"_s},
    {"januaryFirstIsTheCalendarYear",
     QDate(2024, 2, 29),
     {},
     {QDate(2024, 1, 1), QDate(2024, 12, 31)},
     u"2024-01-01"_s},
    {"midMonthStartOverALeapDay",
     QDate(2024, 3, 14),
     {3, 15},
     {QDate(2023, 3, 15), QDate(2024, 3, 14)},
     u"2023-03-15"_s},
    {"midMonthStartAfterALeapDay",
     QDate(2024, 3, 15),
     {3, 15},
     {QDate(2024, 3, 15), QDate(2025, 3, 14)},
     u"2024-03-15"_s},
};

INSTANTIATE_TEST_SUITE_P(Cases, BillingYears, testing::ValuesIn(kBillingYearCases),
                         caseName<BillingYearCase>);

TEST(BillingYears, shiftTwoYearsAtOnceAndLeaveOtherRangesAsBefore)
{
    // Two complete billing years count as one range, so a single step moves them by two years and
    // the new range begins the day after the old one ends.
    EXPECT_EQ(ShiftRange({QDate(2023, 3, 15), QDate(2025, 3, 14)}, 1, {3, 15}),
              (DateRange{QDate(2025, 3, 15), QDate(2027, 3, 14)}));
    // Not a billing year of that start: by its 366 days, as before.
    EXPECT_EQ(ShiftRange({QDate(2023, 3, 15), QDate(2024, 3, 14)}, 1, {10, 1}),
              (DateRange{QDate(2024, 3, 15), QDate(2025, 3, 15)}));
    // This range begins one day after the billing start, so it is no billing year although it is
    // about as long as one. It moves by its 366 days and ends on 2025-03-16, not on 15 March.
    EXPECT_EQ(ShiftRange({QDate(2023, 3, 16), QDate(2024, 3, 15)}, 1, {3, 15}),
              (DateRange{QDate(2024, 3, 16), QDate(2025, 3, 16)}));
}

TEST(BillingYears, barsAndDefaultRangeFollowTheStart)
{
    // The reading of 29 September only opens the count. The first use falls on 30 September, the
    // last day of the billing year begun in 2023, and the last two days fall into the one begun in
    // 2025.
    QStringList lines = daily(QDate(2024, 9, 29), QDate(2025, 10, 2), 1);
    // The series is given the billing start when it is built. bars takes only the view and the
    // range, so it has to use the start stored here.
    const ConsumptionSeries series(ReadMeterReadings(lines), {{10, 1}, {}});
    QStringList bars;
    for (const ConsumptionBar &bar :
         series.bars(ConsumptionView::BillingYear, {QDate(2024, 9, 1), QDate(2025, 10, 31)}))
        bars << describe(bar);
    // A bar keeps the name of its full period even when a single day of it has use. The whole year
    // in the middle has 365 days at 1.
    EXPECT_EQ(bars, (QStringList{u"2023-10-01 1.00 1d"_s, u"2024-10-01 365.00 365d"_s,
                                 u"2025-10-01 2.00 2d"_s}));
    // From the billing year that holds 1 January of the first year.
    EXPECT_EQ(DefaultRange(ConsumptionView::BillingYear, QDate(2026, 1, 15), 2024, {10, 1}),
              (DateRange{QDate(2023, 10, 1), QDate(2026, 9, 30)}));
}

TEST(ConsumptionText, decimalsRoundAsQtDoesTiesAwayFromZero)
{
    // 0.125, 0.375, 2.5 and 0.0625 are exact in binary, so they are true ties and not values
    // slightly above or below one. The last two entries round to zero and have to lose their minus
    // sign.
    const std::pair<double, QString> ties[] = {
        {0.125, u"0.13"_s},   {0.375, u"0.38"_s},  {-0.125, u"-0.13"_s}, {2.5, u"3"_s},
        {0.0625, u"0.063"_s}, {-0.001, u"0.00"_s}, {-0.25, u"0"_s}};
    // Entry i belongs to entry i of the list above, and the loop runs by the length of that list.
    // Both must grow together.
    const int decimals[] = {2, 2, 2, 0, 3, 2, 0};
    for (std::size_t i = 0; i < std::size(ties); ++i)
        EXPECT_EQ(FormatDecimal(ties[i].first, decimals[i], FormatSettings{}), ties[i].second);

    // Shares of gaps, prices and large readings: Qt's own text, digit for digit.
    std::uint64_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        // Unsigned arithmetic wraps by definition, and the starting state is fixed, so each run
        // tests the same numbers and a failure can be repeated.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shift leaves 53 bits, as many as a double holds exactly, and the divisor is 2 to the
        // power of 53, so the quotient lies from 0 up to but not including 1. The power then
        // scales it by 0.001 up to 100000000, and even i give negative numbers.
        const double value = static_cast<double>(state >> 11) / 9007199254740992.0 *
                             std::pow(10.0, i % 12 - 3) * (i % 2 ? 1 : -1);
        for (const int d : {0, 1, 2, 3}) {
            QString qt = QString::number(value, 'f', d);
            // A negative number that rounds to zero prints as "-0.00" in Qt: five characters of
            // which three are zeros, all but the sign and the point. Without decimals it is "-0",
            // where only the sign is no zero. Any other digit keeps the sign.
            if (qt.startsWith(u'-') && qt.count(u'0') == qt.size() - (d ? 2 : 1))
                qt.remove(0, 1); // no sign on a zero
            // ASSERT ends the test at the first difference; a general error would otherwise be
            // reported up to 80000 times.
            ASSERT_EQ(FormatDecimal(value, d, FormatSettings{}), qt) << value << " " << d;
        }
    }
}

TEST(ConsumptionText, csvHasThePeriodsWithTheLocalesSeparator)
{
    // One cubic metre over three days is 0.333 a day, so the CSV needs more than the two decimals
    // shown elsewhere. 31 December and 1 January have no use and keep their rows with an empty
    // value.
    const ConsumptionSeries series(
        ReadMeterReadings({u"2024-01-01;100,00"_s, u"2024-01-04;101,00"_s}));
    const auto bars = series.bars(ConsumptionView::Day, {QDate(2023, 12, 31), QDate(2024, 1, 2)});
    EXPECT_EQ(ConsumptionCsv(bars, kComma),
              u"period;consumption\r\n2023-12-31;\r\n2024-01-01;\r\n2024-01-02;0,333\r\n"_s);
    // Index 3 is the row after the header and the two empty days. Only the decimal separator
    // changes with the settings; the semicolon between the fields stays.
    EXPECT_EQ(ConsumptionCsv(bars, FormatSettings{u'.'}).split(u"\r\n"_s).at(3),
              u"2024-01-02;0.333"_s);
}

TEST(ConsumptionText, toolTipOfAGapDayNamesTheGapAndItsReadings)
{
    // Two days lack a reading, but three days share the 3,00, because the day of the later reading
    // has its part as well. That gives 1,00 for 3 January.
    const ConsumptionSeries series(
        ReadMeterReadings({u"2024-01-01;100,00"_s, u"2024-01-04;103,00"_s}));
    const auto bars = series.bars(ConsumptionView::Day, {QDate(2024, 1, 3), QDate(2024, 1, 3)});
    // Has to be an ASSERT: with EXPECT the test would go on and read bars[0] from an empty list.
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(ConsumptionToolTip(bars[0], kComma),
              u"2024-01-03\n1,00 m\u00B3\nReadings: 2024-01-01 100,00 \u2192 2024-01-04 103,00 "
              u"(2 readings)\nSpread evenly over a gap of 2 days without readings"_s);
}

TEST(ConsumptionText, toolTipOfADayWithALineNotCountedSaysWhy)
{
    // The middle reading lies above both neighbours and is dropped. 4803,25 - 4800,00 = 3,25 over
    // two days is 1,625 each, a tie that is shown as 1,63.
    const ConsumptionSeries series(ReadMeterReadings(
        {u"2026-11-20;4800,00"_s, u"2026-11-21;5700,00"_s, u"2026-11-22;4803,25"_s}));
    const auto bars = series.bars(ConsumptionView::Day, {QDate(2026, 11, 21), QDate(2026, 11, 21)});
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(ConsumptionToolTip(bars[0], kComma),
              u"2026-11-21\n1,63 m\u00B3\nReadings: 2026-11-20 4800,00 \u2192 2026-11-22 4803,25 "
              u"(2 readings)\nSpread evenly over a gap of 1 day without readings\n"
              u"5700,00 on 2026-11-21 lies outside 4800,00 before and 4803,25 after: taken as a "
              u"misread"_s);
    // Coverage starts on the day after the first counted reading, the first day that can have use,
    // and includes the day whose own line was dropped.
    EXPECT_EQ(series.coverage(), (DateRange{QDate(2026, 11, 21), QDate(2026, 11, 22)}));
}

// The zero at the start and the drop at the end are both not counted. That leaves the readings of
// 2 and 3 January, and use for 3 January alone.
TEST(ConsumptionSeries, extentReachesTheLinesThatAreNotCounted)
{
    const ConsumptionSeries series(
        ReadMeterReadings({u"2024-01-01;0,00"_s, u"2024-01-02;100,00"_s, u"2024-01-03;102,00"_s,
                           u"2024-01-04;90,00"_s}));
    EXPECT_EQ(series.coverage(), (DateRange{QDate(2024, 1, 3), QDate(2024, 1, 3)}));
    // Reaches over the lines not counted on either side, so a view built on it can still show
    // those days.
    EXPECT_EQ(series.extent(), (DateRange{QDate(2024, 1, 1), QDate(2024, 1, 4)}));
    // The list of readings holds counted lines only, so its last entry is 102 of 3 January and not
    // the newer 90.
    EXPECT_EQ(series.readings().back(), (MeterReading{QDate(2024, 1, 3), 102}));
}

struct ReadingCase
{
    const char *name;
    QStringList history;
    QStringList readings; // "date value"
};

void PrintTo(const ReadingCase &c, std::ostream *out)
{
    *out << c.name;
}

class MeterReadingValues : public testing::TestWithParam<ReadingCase>
{};

// Runs in a decimal-comma locale and runs without one write to the same
// history, so its values are read whatever the locale of the reader.
TEST_P(MeterReadingValues, takeEitherDecimalSeparator)
{
    const ReadingCase &c = GetParam();
    QStringList readings;
    // QString::number writes a decimal point in any locale, up to six significant digits and no
    // trailing zeros: 100,00 becomes "100". Values in the table need to fit into six digits.
    for (const MeterReading &reading : ReadMeterReadings(c.history))
        readings << reading.date.toString(u"yyyy-MM-dd"_s) + u' ' + QString::number(reading.value);
    EXPECT_EQ(readings, c.readings);
}

// A value may hold one separator, comma or point. Two of them, alike or mixed, or a blank between
// digits make the line no reading at all, so no number is guessed from it. In the row with both
// separators 2 January is therefore missing from the result. Which line of a day wins depends on
// its position alone, not on its separator.
const ReadingCase kReadingCases[] = {
    {"comma",
     {u"Date;Value"_s, u"2026-01-01;100,00"_s, u"2026-01-02;101,25"_s, u"2026-01-03;102"_s},
     {u"2026-01-01 100"_s, u"2026-01-02 101.25"_s, u"2026-01-03 102"_s}},
    {"point",
     {u"Date;Value"_s, u"2026-01-01;100.00"_s, u"2026-01-02;101.25"_s, u"2026-01-03;102.5"_s},
     {u"2026-01-01 100"_s, u"2026-01-02 101.25"_s, u"2026-01-03 102.5"_s}},
    {"mixed",
     {u"Date;Value"_s, u"2026-01-01;100,00"_s, u"2026-01-02;101.25"_s, u"2026-01-03;102,75"_s,
      u"2026-01-04;104.50"_s},
     {u"2026-01-01 100"_s, u"2026-01-02 101.25"_s, u"2026-01-03 102.75"_s, u"2026-01-04 104.5"_s}},
    {"laterLineOfADayWinsAcrossSeparators",
     {u"2026-01-01;100,00"_s, u"2026-01-02;999,00"_s, u"2026-01-02;101.25"_s},
     {u"2026-01-01 100"_s, u"2026-01-02 101.25"_s}},
    {"bothSeparatorsIsNoValue",
     {u"2026-01-01;100,00"_s, u"2026-01-02;101,2.5"_s, u"2026-01-02;101.2,5"_s,
      u"2026-01-03;102.00"_s},
     {u"2026-01-01 100"_s, u"2026-01-03 102"_s}},
    {"thousandsSeparatorsAreNoValue",
     {u"2026-01-01;1.234,5"_s, u"2026-01-02;1,234.5"_s, u"2026-01-03;1,234,5"_s,
      u"2026-01-04;1.234.5"_s, u"2026-01-05;1 234,5"_s, u"2026-01-06;1235,5"_s},
     {u"2026-01-06 1235.5"_s}},
};

INSTANTIATE_TEST_SUITE_P(Cases, MeterReadingValues, testing::ValuesIn(kReadingCases),
                         caseName<ReadingCase>);

TEST(MeterReadingsFile, readsAsTheRunReadsAndRaisesWhatTheRunRaises)
{
    const test::TempDir folder;
    // The bytes mix both line endings and both decimal separators and add a header and a blank
    // line, so exactly two lines remain as readings.
    const QString path = folder.write(u"history.csv"_s,
                                      "Date;Value\r\n2024-01-01;100,00\r\n2024-01-02;101.50\n\r\n");
    const std::vector<MeterReading> readings = ReadMeterReadingsFile(path);
    ASSERT_EQ(readings.size(), 2u);
    EXPECT_EQ(readings[1].date, QDate(2024, 1, 2));
    EXPECT_DOUBLE_EQ(readings[1].value, 101.5);

    // Nothing was written under this name; file only builds the path. A folder in place of a file,
    // in the next line, has to raise the same type.
    EXPECT_THROW(ReadMeterReadingsFile(folder.file(u"missing.csv"_s)), EInOutError);
    EXPECT_THROW(ReadMeterReadingsFile(folder.path()), EInOutError);
}

} // namespace
} // namespace vellmora
