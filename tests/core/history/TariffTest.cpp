/*
 * Checks how meter readings become kilowatt hours, cost and advance payments while tariffs change,
 * and how the results read as tooltip, summary and CSV. Histories, made by daily() or written out,
 * pass through ReadMeterReadings into a ConsumptionSeries together with the tariffs, and its
 * totals must agree with its day bars. A day's use is the rise since the reading before, so a
 * history has to start a day ahead for the first day of a range to count. A day of use without a
 * tariff makes energy and cost unknown rather than zero, and the texts must say so.
 */
#include "ConsumptionSeries.h"
#include "ConsumptionText.h"
#include "MeterReadings.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;

// Histories are written with the point, the expected texts with the comma. daily() reads kPoint
// while kEnergyCases is being initialized, and constants of one file are initialized in the order
// they stand in, so this has to stay above that table.
const FormatSettings kPoint{u'.'};
const FormatSettings kComma{u','};

// Round figures, so that each expected value can be worked out by hand: 1 m³
// is 10 kWh and costs 1.00 plus the base price's day share, 1.00 in 2024.
Tariff tariff(QDate from, double zNumber, double energyPrice, double basePrice,
              std::optional<double> advancePayment = std::nullopt)
{
    // The values go in by position. Energy is m³ × 10 × zNumber: with 0.5, 1 m³ is 5 kWh, which at
    // 0.20 costs 1.00, and a base price of 732 adds 732 ÷ 366 = 2.00 a day in 2024.
    return {from, 10, zNumber, energyPrice, basePrice, advancePayment};
}

const Tariff kJanuary = tariff(QDate(2024, 1, 1), 1, 0.10, 366, 100);
// From the middle of January on: 1 m³ is 5 kWh and costs 1.00 + 2.00.
const Tariff kMidJanuary = tariff(QDate(2024, 1, 16), 0.5, 0.20, 732, 50);

// A reading a day from first to last, starting at 1000 and going up by
// perDay.
QStringList daily(QDate first, QDate last, double perDay)
{
    QStringList lines;
    // The first line only sets the start and gives no use: the 32 lines from 2023-12-31 to
    // 2024-01-31 make 31 m³. With perDay 0 the meter stands still, which leaves the base price as
    // the only cost.
    double value = 1000;
    for (QDate day = first; day <= last; day = day.addDays(1), value += perDay)
        lines << day.toString(u"yyyy-MM-dd"_s) + u';' + FormatDecimal(value, 2, kPoint);
    return lines;
}

// GoogleTest builds the test names from these, so within a suite each has to be unique and made of
// letters, digits or underscores.
template <typename Case> std::string caseName(const testing::TestParamInfo<Case> &param)
{
    return param.param.name;
}

struct EnergyCase
{
    const char *name;
    QStringList history;
    std::vector<Tariff> tariffs;
    // Both ends belong to the range: 1 to 31 January is 31 days.
    DateRange range;
    double cubicMetres;
    // Set this and cost together or leave both out, since the test reads the expected cost
    // whenever kilowattHours is set.
    std::optional<double> kilowattHours; // none: unknown
    std::optional<double> cost;
};

// GoogleTest finds this through the argument's type and names the case in its messages instead of
// dumping the bytes of the struct.
void PrintTo(const EnergyCase &c, std::ostream *out)
{
    *out << c.name;
}

class PeriodEnergy : public testing::TestWithParam<EnergyCase>
{};

TEST_P(PeriodEnergy, sumsTheDaysUnderTheTariffInForceOnEach)
{
    const EnergyCase &c = GetParam();
    const ConsumptionSeries series(ReadMeterReadings(c.history), {{}, c.tariffs});
    const ConsumptionTotal total = series.total(c.range);
    EXPECT_DOUBLE_EQ(total.amount, c.cubicMetres);
    // These two stop the test on a mismatch, because the values are dereferenced below.
    ASSERT_EQ(total.kilowattHours.has_value(), c.kilowattHours.has_value());
    ASSERT_EQ(total.cost.has_value(), c.cost.has_value());
    if (c.kilowattHours) {
        EXPECT_NEAR(*total.kilowattHours, *c.kilowattHours, 1e-9);
        EXPECT_NEAR(*total.cost, *c.cost, 1e-9);
    }

    // The day bars add up to the same, split into measured and spread parts.
    double cubicMetres = 0;
    double kilowattHours = 0;
    double cost = 0;
    // One unknown day is enough to make the whole range unknown, just as for the total. A day that
    // merely has no reading before it, such as 2025-10-01 in figuresOfABill, must still come out
    // as known.
    bool known = true;
    for (const ConsumptionBar &bar : series.bars(ConsumptionView::Day, c.range)) {
        cubicMetres += bar.total();
        kilowattHours += bar.kilowattHours.total();
        cost += bar.cost.total();
        known = known && bar.kilowattHours.known && bar.cost.known;
    }
    // Compared with a tolerance, as adding up the days one by one can round differently from the
    // total.
    EXPECT_NEAR(cubicMetres, c.cubicMetres, 1e-9);
    EXPECT_EQ(known, c.kilowattHours.has_value());
    if (known) {
        EXPECT_NEAR(kilowattHours, *c.kilowattHours, 1e-9);
        EXPECT_NEAR(cost, *c.cost, 1e-9);
    }
}

const Tariff kBill{QDate(2025, 10, 1), 11.245, 0.9634, 0.1189, 156.00, 125.00};

// Cost is the energy price of the use plus a base price share for each day after the first
// reading. In resetCountsOnlyTheBasePrice the use is 2 + 0 + 2 m³, so 4.00 and three shares of
// 1.00 make 7. In figuresOfABill the first of the two days holds only the starting reading, so a
// single share is charged.
const EnergyCase kEnergyCases[] = {
    // 15 days of 10 kWh at 2.00, then 16 days of 5 kWh at 3.00.
    {"tariffChangeInTheMiddleOfAMonth",
     daily(QDate(2023, 12, 31), QDate(2024, 1, 31), 1),
     {kJanuary, kMidJanuary},
     {QDate(2024, 1, 1), QDate(2024, 1, 31)},
     31,
     230,
     78},
    // 6 m³ over 6 days: 2 days under the first tariff, 4 under the second.
    {"tariffChangeInTheMiddleOfAGap",
     {u"2024-01-13;100"_s, u"2024-01-19;106"_s},
     {kJanuary, kMidJanuary},
     {QDate(2024, 1, 14), QDate(2024, 1, 19)},
     6,
     40,
     16},
    // The reset day uses nothing, but its base price is still charged.
    {"resetCountsOnlyTheBasePrice",
     {u"2024-01-01;100"_s, u"2024-01-02;102"_s, u"2024-01-03;5"_s, u"2024-01-04;7"_s},
     {kJanuary},
     {QDate(2024, 1, 2), QDate(2024, 1, 4)},
     4,
     40,
     7},
    // 156 ÷ 366 a day all through the leap year: the year costs 156.
    {"leapYearBasePrice",
     daily(QDate(2023, 12, 31), QDate(2024, 12, 31), 0),
     {tariff(QDate(2023, 1, 1), 1, 0.1, 156)},
     {QDate(2024, 1, 1), QDate(2024, 12, 31)},
     0,
     0,
     156},
    {"commonYearBasePrice",
     daily(QDate(2022, 12, 31), QDate(2023, 12, 31), 0),
     {tariff(QDate(2022, 1, 1), 1, 0.1, 156)},
     {QDate(2023, 1, 1), QDate(2023, 12, 31)},
     0,
     0,
     156},
    // 156 ÷ 365 + 156 ÷ 366.
    {"basePriceByEachDaysCalendarYear",
     daily(QDate(2023, 12, 30), QDate(2024, 1, 1), 0),
     {tariff(QDate(2022, 1, 1), 1, 0.1, 156)},
     {QDate(2023, 12, 31), QDate(2024, 1, 1)},
     0,
     0,
     0.853626768463},
    {"daysBeforeTheFirstTariffAreUnknown",
     daily(QDate(2023, 12, 29), QDate(2024, 1, 3), 1),
     {kJanuary},
     {QDate(2023, 12, 31), QDate(2024, 1, 3)},
     4,
     std::nullopt,
     std::nullopt},
    {"fromTheFirstTariffOnKnown",
     daily(QDate(2023, 12, 29), QDate(2024, 1, 3), 1),
     {kJanuary},
     {QDate(2024, 1, 1), QDate(2024, 1, 3)},
     3,
     30,
     6},
    {"noTariffsAtAll",
     daily(QDate(2024, 1, 1), QDate(2024, 1, 3), 1),
     {},
     {QDate(2024, 1, 1), QDate(2024, 1, 3)},
     2,
     std::nullopt,
     std::nullopt},
    // The figures of a bill: 2 m³ × 11.245 × 0.9634 = 21.666866 kWh, at
    // 0.1189 2.5761903674, and 156 ÷ 365 = 0.4273972603 base price.
    {"figuresOfABill",
     {u"2025-10-01;1000"_s, u"2025-10-02;1002"_s},
     {kBill},
     {QDate(2025, 10, 1), QDate(2025, 10, 2)},
     2,
     21.666866,
     3.0035876277},
};

INSTANTIATE_TEST_SUITE_P(Cases, PeriodEnergy, testing::ValuesIn(kEnergyCases),
                         caseName<EnergyCase>);

struct AdvanceCase
{
    const char *name;
    std::vector<Tariff> tariffs;
    // The first day of the twelve months that are added up; it need not be in January.
    QDate billingYear;
    double payments;
};

class AdvancePayments : public testing::TestWithParam<AdvanceCase>
{};

TEST_P(AdvancePayments, takeEachMonthsFirstDaysTariff)
{
    const AdvanceCase &c = GetParam();
    // Inside the test the bare name means the fixture class, so the function has to be called with
    // its namespace.
    EXPECT_DOUBLE_EQ(vellmora::AdvancePayments(c.tariffs, c.billingYear), c.payments);
}

const AdvanceCase kAdvanceCases[] = {
    // January at 100, the change on the 16th counts from February: 11 × 50.
    {"changeInTheMiddleOfAMonth", {kJanuary, kMidJanuary}, QDate(2024, 1, 1), 650},
    // 2 × 100 + 10 × 80.
    {"changeOnTheFirstOfAMonth",
     {kJanuary, tariff(QDate(2024, 3, 1), 1, 0.1, 0, 80)},
     QDate(2024, 1, 1),
     1000},
    // October to December without a tariff, January 100, then 8 × 50.
    {"monthsBeforeTheFirstTariffPayNothing", {kJanuary, kMidJanuary}, QDate(2023, 10, 1), 500},
    // 6 × 100, then a tariff without advance payments.
    {"tariffWithoutAdvancePayments",
     {kJanuary, tariff(QDate(2024, 7, 1), 1, 0.1, 0)},
     QDate(2024, 1, 1),
     600},
};

INSTANTIATE_TEST_SUITE_P(Cases, AdvancePayments, testing::ValuesIn(kAdvanceCases),
                         caseName<AdvanceCase>);

TEST(TariffOn, holdsFromItsDateUpToTheDayBeforeTheNext)
{
    const std::vector<Tariff> tariffs{kJanuary, kMidJanuary};
    // The result points into the vector passed in, which the address comparisons below check, so
    // it holds only as long as that vector does. Before the first tariff it is null.
    EXPECT_EQ(TariffOn(tariffs, QDate(2023, 12, 31)), nullptr);
    EXPECT_EQ(TariffOn(tariffs, QDate(2024, 1, 1)), &tariffs[0]);
    EXPECT_EQ(TariffOn(tariffs, QDate(2024, 1, 15)), &tariffs[0]);
    EXPECT_EQ(TariffOn(tariffs, QDate(2024, 1, 16)), &tariffs[1]);
    // The last tariff has no end and holds for any later date.
    EXPECT_EQ(TariffOn(tariffs, QDate(2031, 5, 5)), &tariffs[1]);
}

// The texts in each unit, on the first month of tariffChangeInTheMiddleOfAMonth
// with the last days of December, before the first tariff, in front.
class UnitTexts : public testing::Test
{
protected:
    // Built anew for each test. The readings of 29 to 31 December give 2 m³ without a tariff, and
    // January gives 31 m³ under both tariffs.
    const ConsumptionSeries m_series{
        ReadMeterReadings(daily(QDate(2023, 12, 29), QDate(2024, 1, 31), 1)),
        {{}, {kJanuary, kMidJanuary}}};
};

TEST_F(UnitTexts, toolTipShowsTheUnitOrThatTariffsAreMissing)
{
    const auto bars =
        m_series.bars(ConsumptionView::Month, {QDate(2023, 12, 1), QDate(2024, 1, 31)});
    ASSERT_EQ(bars.size(), 2u);
    // January's use is counted from the last reading of December, so that one is named and
    // included: 1033 − 1002 = 31 m³ from 32 readings.
    const QString readings =
        u"\nReadings: 2023-12-31 1002,00 \u2192 2024-01-31 1033,00 (32 readings)"_s;
    EXPECT_EQ(ConsumptionToolTip(bars[1], kComma, ConsumptionUnit::KilowattHours),
              u"2024-01 (2024-01-01 \u2013 2024-01-31)\n230,00 kWh"_s + readings);
    EXPECT_EQ(ConsumptionToolTip(bars[1], kComma, ConsumptionUnit::Cost, u"\u20AC"_s),
              u"2024-01 (2024-01-01 \u2013 2024-01-31)\n78,00 \u20AC"_s + readings);
    // The unit stays in the text, but the amount gives way to the reason it is missing; the
    // readings are still shown.
    EXPECT_EQ(ConsumptionToolTip(bars[0], kComma, ConsumptionUnit::Cost, u"\u20AC"_s),
              u"2023-12 (2023-12-01 \u2013 2023-12-31)\n\u20AC unknown: days without a tariff\n"
              u"Readings: 2023-12-29 1000,00 \u2192 2023-12-31 1002,00 (3 readings)"_s);
}

TEST_F(UnitTexts, summaryInCostOrUnknown)
{
    const DateRange january{QDate(2024, 1, 1), QDate(2024, 1, 31)};
    // 78.00 over 31 days is 2.516, shown as 2,52. The readings start in December 2023, so there is
    // nothing to compare with a year earlier.
    EXPECT_EQ(ConsumptionSummaryText(january, m_series.summary(january), kComma,
                                     ConsumptionUnit::Cost, u"$"_s),
              u"2024-01-01 \u2013 2024-01-31: 78,00 $, 2,52 $ per day\n"
              u"A year before: not in the history"_s);
    // One day without a tariff and one with: the known half is not shown as if it were the whole.
    const DateRange turn{QDate(2023, 12, 31), QDate(2024, 1, 1)};
    EXPECT_EQ(ConsumptionSummaryText(turn, m_series.summary(turn), kComma,
                                     ConsumptionUnit::KilowattHours),
              u"2023-12-31 \u2013 2024-01-01: unknown: days without a tariff\n"
              u"A year before: not in the history"_s);
}

TEST_F(UnitTexts, csvGainsEnergyColumnsEmptyWhenUnknown)
{
    const auto bars =
        m_series.bars(ConsumptionView::Month, {QDate(2023, 11, 1), QDate(2024, 1, 31)});
    // November has no readings, so even its consumption is empty rather than 0. December has its 2
    // m³ but no tariff, so only the energy columns stay empty.
    EXPECT_EQ(ConsumptionCsv(bars, kComma, true),
              u"period;consumption;kWh;cost\r\n2023-11;;;\r\n2023-12;2,000;;\r\n"
              u"2024-01;31,000;230,00;78,00\r\n"_s);
    // Without the third argument the energy columns are left out altogether, header included.
    EXPECT_EQ(ConsumptionCsv(bars, kComma),
              u"period;consumption\r\n2023-11;\r\n2023-12;2,000\r\n2024-01;31,000\r\n"_s);
}

} // namespace
} // namespace vellmora
