#include "ReadingCheck.h"

#include "ConsumptionText.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;

const QDate kFirst(2026, 11, 1);
const FormatSettings kComma{u','};

// One reading a day from kFirst on.
std::vector<MeterReading> daily(const std::vector<double> &values)
{
    std::vector<MeterReading> readings;
    for (std::size_t i = 0; i < values.size(); ++i)
        readings.push_back({kFirst.addDays(static_cast<qint64>(i)), values[i]});
    return readings;
}

// The mark of each kind, in ReadingKind's order.
constexpr char16_t kMarks[] = u"0MRDN";

// How the check takes each line: "T" counted as it stands, "R" counted as a
// new meter, "N" counted as a new count, "0" no reading, "M" a misread, "D" in
// doubt.
QString kinds(const std::vector<MeterReading> &readings, const CheckedReadings &checked)
{
    QStringList marks;
    for (const MeterReading &reading : readings) {
        const auto verdict = std::ranges::find_if(checked.verdicts, [&](const ReadingVerdict &v) {
            return v.reading.date == reading.date;
        });
        const bool counted = std::ranges::any_of(
            checked.counted, [&](const MeterReading &r) { return r.date == reading.date; });
        if (verdict == checked.verdicts.end()) {
            marks << (counted ? u"T"_s : u"?"_s);
            continue;
        }
        // "!" where a line is counted against its kind, or not counted for it.
        const bool countedKind = StartsAnew(verdict->kind);
        marks << (counted != countedKind ? u"!"_s
                                         : QString(kMarks[static_cast<int>(verdict->kind)]));
    }
    return marks.join(u' ');
}

template <typename Case> std::string caseName(const testing::TestParamInfo<Case> &param)
{
    return param.param.name;
}

struct CheckCase
{
    const char *name;
    std::vector<double> values;
    QString kinds;
    ReadingRules rules;
};

void PrintTo(const CheckCase &c, std::ostream *out)
{
    *out << c.name;
}

class ReadingCheckCases : public testing::TestWithParam<CheckCase>
{};

TEST_P(ReadingCheckCases, tellTrueReadingsApart)
{
    const CheckCase &c = GetParam();
    const std::vector<MeterReading> readings = daily(c.values);
    EXPECT_EQ(kinds(readings, CheckReadings(readings, c.rules)), c.kinds);
}

const ReadingRules kNoRiseCheck{0.0};

const CheckCase kCheckCases[] = {
    {"steadyRise", {4800, 4802.5, 4805, 4807.5}, u"T T T T"_s, {}},
    {"noReading", {4761.25, 0, 4766.25}, u"T 0 T"_s, {}},
    {"twoNoReadingsInARow", {4761.25, 0, 0, 4766.25}, u"T 0 0 T"_s, {}},
    {"noReadingOnTheFirstDay", {0, 4761.25, 4763}, u"0 T T"_s, {}},
    {"noReadingOnTheLastDay", {4761.25, 4763, 0}, u"T T 0"_s, {}},
    {"onlyNoReadings", {0, 0}, u"0 0"_s, {}},
    {"dipOfOneDay", {4800, 4802, 4700, 4804}, u"T T M T"_s, {}},
    {"dipOfTwoDays", {4800, 4802, 4700, 4701, 4805}, u"T T M M T"_s, {}},
    {"dipOfThreeDays", {4800, 4802, 4700, 4701, 4702, 4806}, u"T T M M M T"_s, {}},
    {"spikeOfOneDay", {4800, 4802, 5700, 4804, 4806}, u"T T M T T"_s, {}},
    {"spikeOfTwoDays", {4800, 4802, 5700, 5701, 4805}, u"T T M M T"_s, {}},
    {"spikeOfThreeDays", {4800, 4802, 5700, 5701, 5702, 4806}, u"T T M M M T"_s, {}},
    {"spikeAndDipInOneRun", {4800, 4802, 5700, 4700, 4805}, u"T T M M T"_s, {}},
    {"misreadAcrossANoReading", {4800, 4802, 0, 4700, 4805}, u"T T 0 M T"_s, {}},
    // Either of 4805 and 4803 is wrong; the one that rose plausibly stays.
    {"smallStepBackIsAMisreadToo", {4800, 4805, 4803, 4806}, u"T T M T"_s, {}},
    // A newest reading lower than the two before it is in doubt rather than
    // the two a spike; the next reading tells which was wrong.
    {"newestFallBackPutsItselfInDoubt", {100, 102, 104, 106, 103}, u"T T T T D"_s, {}},
    {"fallBackDecidedAsADip", {100, 102, 104, 106, 103, 108}, u"T T T T M T"_s, {}},
    {"fallBackDecidedAsASpike", {100, 102, 104, 106, 103, 104}, u"T T M M T T"_s, {}},
    {"implausibleSpikeBeforeTheNewest", {100, 102, 104, 1004, 1006, 105}, u"T T T M M T"_s, {}},
    // Four days are no misread: the fall is a new meter and the day it comes
    // back a rise; the newest is then in doubt unless the rise goes unchecked.
    {"dipOfFourDaysIsANewMeterAndARise",
     {4800, 4802, 4700, 4701, 4702, 4703, 4807},
     u"T T R T T T D"_s,
     {}},
    {"dipOfFourDaysUnchecked",
     {4800, 4802, 4700, 4701, 4702, 4703, 4807},
     u"T T R T T T T"_s,
     kNoRiseCheck},
    // Up by 898 m³ in a day, more than any day's use, then down again: a
    // new count of the device and a new meter, neither of them use.
    {"spikeOfFourDaysIsANewCountAndANewMeter",
     {4800, 4802, 5700, 5701, 5702, 5703, 4807, 4808},
     u"T T N T T T R T"_s,
     {}},
    {"riseThatStaysIsANewCount", {12140, 12141.5, 12143.2, 20710.54, 20712, 20714.5},
     u"T T T N T T"_s, {}},
    {"riseThatStaysUncheckedIsUse", {12140, 12141.5, 12143.2, 20710.54, 20712, 20714.5},
     u"T T T T T T"_s, kNoRiseCheck},
    {"riseWithinMaxPerDayIsUse", {4800, 4802, 4840, 4842}, u"T T T T"_s, {50.0}},
    // The rise and fall leave the default where the other days put it, so
    // the newest reading's 800 m³ a day is in doubt.
    {"spikeOfFourDaysLeavesTheDefaultAlone",
     {100, 101, 9101, 9102, 9103, 9104, 105, 106, 906},
     u"T T N T T T R T D"_s,
     {}},
    // The first line is judged by the two after it.
    {"firstLineFarBelowTheRest", {1, 100, 101}, u"M T T"_s, {}},
    {"firstLineAboveTheRest", {500, 100, 101}, u"M T T"_s, {}},
    {"firstLineUncheckedRise", {1, 100, 101}, u"T T T"_s, kNoRiseCheck},
    {"firstLineUncheckedStillFalls", {500, 100, 101}, u"M T T"_s, kNoRiseCheck},
    {"newMeter", {4800, 4802, 3.5, 4.25, 5}, u"T T R T T"_s, {}},
    {"newMeterWhoseFirstLineIsNoReading", {4800, 4802, 0, 1.5, 2.75}, u"T T 0 R T"_s, {}},
    {"newestLowerIsInDoubt", {4800, 4802, 4700}, u"T T D"_s, {}},
    {"inDoubtLowDecidedAsAMisread", {4800, 4802, 4700, 4804}, u"T T M T"_s, {}},
    {"inDoubtLowDecidedAsANewMeter", {4800, 4802, 4700, 4701}, u"T T R T"_s, {}},
    {"newestTooHighIsInDoubt", {4800, 4802, 5700}, u"T T D"_s, {}},
    {"inDoubtHighDecidedAsAMisread", {4800, 4802, 5700, 4804}, u"T T M T"_s, {}},
    {"inDoubtHighDecidedAsANewCount", {4800, 4802, 5700, 5702}, u"T T N T"_s, {}},
    {"newestAfterANoReadingInDoubt", {4800, 4802, 4700, 0}, u"T T D 0"_s, {}},
    {"maxPerDaySetHoldsARiseAboveIt", {4800, 4810, 4825}, u"T T D"_s, {10.0}},
    {"maxPerDaySetLetsARiseBelowIt", {4800, 4810, 4825}, u"T T T"_s, {20.0}},
    {"maxPerDayOff", {4800, 4802, 5700}, u"T T T"_s, kNoRiseCheck},
    {"maxPerDayOffStillDoubtsAFall", {4800, 4802, 4700}, u"T T D"_s, kNoRiseCheck},
    {"singleReading", {4800}, u"T"_s, {}},
};

INSTANTIATE_TEST_SUITE_P(Histories, ReadingCheckCases, testing::ValuesIn(kCheckCases),
                         caseName<CheckCase>);

TEST(ReadingCheck, misreadNamesTheTrueReadingsAroundIt)
{
    const CheckedReadings checked = CheckReadings(daily({4800, 5700, 5701, 4803.25}));
    ASSERT_EQ(checked.verdicts.size(), 2u);
    for (const ReadingVerdict &verdict : checked.verdicts) {
        EXPECT_EQ(verdict.kind, ReadingKind::Misread);
        EXPECT_EQ(verdict.before, (MeterReading{kFirst, 4800}));
        EXPECT_EQ(verdict.after, (MeterReading{kFirst.addDays(3), 4803.25}));
    }
    EXPECT_EQ(checked.counted,
              (std::vector<MeterReading>{{kFirst, 4800}, {kFirst.addDays(3), 4803.25}}));
}

TEST(ReadingCheck, riseIsCountedPerDayAcrossAGap)
{
    // 100 m³ in ten days is 10 a day, within the least default of 20.
    const std::vector<MeterReading> readings{{kFirst, 4800}, {kFirst.addDays(10), 4900}};
    EXPECT_EQ(CheckReadings(readings).counted, readings);
}

// The default is three times the highest day of the year before the newest
// reading, at least 20 m³.
TEST(ReadingCheck, defaultMaxPerDayAdaptsToTheYearBefore)
{
    // 15 m³ on the highest day of the year: 45 m³ a day at most.
    std::vector<MeterReading> readings{
        {kFirst, 1000}, {kFirst.addDays(1), 1015}, {kFirst.addDays(2), 1020}};
    EXPECT_EQ(CheckReadings(readings).maxPerDay, 45.0);
    readings.push_back({kFirst.addDays(3), 1060});
    EXPECT_TRUE(CheckReadings(readings).verdicts.empty());
    readings.back().value = 1070;
    const CheckedReadings high = CheckReadings(readings);
    ASSERT_EQ(high.verdicts.size(), 1u);
    EXPECT_EQ(high.verdicts[0].kind, ReadingKind::InDoubt);
    EXPECT_EQ(high.verdicts[0].maxPerDay, 45.0);

    // A cold day of more than a year before the newest reading no longer counts.
    const std::vector<MeterReading> old{{kFirst, 1000},
                                        {kFirst.addDays(1), 1030},
                                        {kFirst.addDays(400), 1800},
                                        {kFirst.addDays(401), 1801}};
    EXPECT_EQ(CheckReadings(old).maxPerDay, kLeastDefaultMaxPerDay);
    EXPECT_EQ(CheckReadings(old, {50.0}).maxPerDay, 50.0);
}

// A default drawn from the days must hold against the faults it is there to
// find, and stay within what a home can use.
TEST(ReadingCheck, defaultMaxPerDayHoldsAgainstOddDays)
{
    // A year of 10 m³ a day, with one day of 100 that stays: one odd day
    // does not set the default.
    std::vector<MeterReading> year;
    double value = 1000;
    for (int day = 0; day < 365; ++day) {
        year.push_back({kFirst.addDays(day), value});
        value += day == 200 ? 100 : 10;
    }
    EXPECT_EQ(CheckReadings(year).maxPerDay, 30.0);

    // Four days of a spike that falls back to where it rose from: no use.
    EXPECT_EQ(CheckReadings(daily({100, 101, 9101, 9102, 9103, 9104, 105, 106, 906})).maxPerDay,
              kLeastDefaultMaxPerDay);

    // 100 m³ every day of a year would make 300; no home's meter rises so.
    std::vector<MeterReading> huge;
    for (int day = 0; day < 365; ++day)
        huge.push_back({kFirst.addDays(day), 1000.0 + 100 * day});
    EXPECT_EQ(CheckReadings(huge).maxPerDay, kMostDefaultMaxPerDay);
    EXPECT_EQ(CheckReadings(huge, {300.0}).maxPerDay, 300.0);
}

struct TextCase
{
    const char *name;
    ReadingVerdict verdict;
    QString text;
};

void PrintTo(const TextCase &c, std::ostream *out)
{
    *out << c.name;
}

class ReadingVerdictTexts : public testing::TestWithParam<TextCase>
{};

TEST_P(ReadingVerdictTexts, sayWhichAndWhyWithTheValues)
{
    EXPECT_EQ(ReadingVerdictText(GetParam().verdict, kComma), GetParam().text);
}

const QDate kDay(2026, 11, 21);

const TextCase kTextCases[] = {
    {"noReading",
     {{kDay, 0}, ReadingKind::NoReading, {}, {}, 0},
     u"0,00 on 2026-11-21 is no reading: the device's file held no value"_s},
    {"misread",
     {{kDay, 5700},
      ReadingKind::Misread,
      {{kDay.addDays(-1), 4800}},
      {{kDay.addDays(1), 4803.25}},
      0},
     u"5700,00 on 2026-11-21 lies outside 4800,00 before and 4803,25 after: taken as a misread"_s},
    {"misreadFirstLine",
     {{kDay, 1}, ReadingKind::Misread, {}, {{kDay.addDays(1), 100}}, 0},
     u"1,00 on 2026-11-21 does not lead up to 100,00 after, from which the readings go on in "
     "order: taken as a misread"_s},
    {"newCount",
     {{kDay, 20710.54}, ReadingKind::NewCount, {{kDay.addDays(-1), 12143.2}}, {}, 45},
     u"20710,54 on 2026-11-21 rises by 8567,34 m\u00B3 a day from 12143,20 on 2026-11-20, more "
     "than the largest plausible 45,00 m\u00B3 a day, and the readings after go on from it: "
     "taken as a new count of the device, with no use on its day"_s},
    {"newMeter",
     {{kDay, 3.5}, ReadingKind::NewMeter, {{kDay.addDays(-1), 4800}}, {}, 0},
     u"3,50 on 2026-11-21 is lower than 4800,00 before, and the readings after go on from it: "
     "taken as a new meter"_s},
    {"inDoubtLow",
     {{kDay, 4700}, ReadingKind::InDoubt, {{kDay.addDays(-2), 4800}}, {}, 0},
     u"4700,00 on 2026-11-21 is lower than 4800,00 on 2026-11-19: in doubt until the next "
     "reading"_s},
    {"inDoubtHigh",
     {{kDay, 4900}, ReadingKind::InDoubt, {{kDay.addDays(-2), 4800}}, {}, 45},
     u"4900,00 on 2026-11-21 rises by 50,00 m\u00B3 a day from 4800,00 on 2026-11-19, more than "
     "the largest plausible 45,00 m\u00B3 a day: in doubt until the next reading"_s},
};

INSTANTIATE_TEST_SUITE_P(Kinds, ReadingVerdictTexts, testing::ValuesIn(kTextCases),
                         caseName<TextCase>);

TEST(ReadingCheck, notCountedTextCountsEachKind)
{
    const CheckedReadings checked =
        CheckReadings(daily({4800, 0, 4802, 0, 4700, 4804, 5700, 4806, 4700}));
    EXPECT_EQ(NotCountedText(checked.verdicts),
              u"2 lines taken as no reading, 2 lines taken as misreads, 1 line in doubt"_s);
    EXPECT_EQ(NotCountedText(CheckReadings(daily({4800, 0, 4802})).verdicts),
              u"1 line taken as no reading"_s);
    EXPECT_EQ(NotCountedText(CheckReadings(daily({4800, 4802, 3, 4})).verdicts), QString());
}

} // namespace
} // namespace vellmora
