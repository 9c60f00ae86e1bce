#include "BillingYearForecast.h"

#include "ConsumptionText.h"
#include "QtPrinters.h"

#include <functional>
#include <gtest/gtest.h>

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;

const FormatSettings kComma{u','};
const BillingYearStart kOctober{10, 1};

// A reading a day from first to last, each day's value use(day) above the
// day before's.
std::vector<MeterReading> readings(QDate first, QDate last, const std::function<double(QDate)> &use)
{
    std::vector<MeterReading> result{{first, 1000}};
    for (QDate day = first.addDays(1); day <= last; day = day.addDays(1))
        result.push_back({day, result.back().value + use(day)});
    return result;
}

// 1 m³ is 10 kWh and costs energyPrice per kWh, plus the base price.
Tariff tariff(QDate from, double energyPrice, double basePrice,
              std::optional<double> advancePayment = std::nullopt)
{
    return {from, 10, 1, energyPrice, basePrice, advancePayment};
}

struct ForecastCase
{
    const char *name;
    std::vector<MeterReading> readings;
    EnergySettings energy;
    double soFar;                        // m³
    double remainder;                    // m³
    std::optional<double> kilowattHours; // expected for the year
    std::optional<double> cost;
    std::optional<double> ratio;
    double advancePayments;
    std::optional<double> balance;
    QString text;
};

void PrintTo(const ForecastCase &c, std::ostream *out)
{
    *out << c.name;
}

std::string caseName(const testing::TestParamInfo<ForecastCase> &param)
{
    return param.param.name;
}

class BillingYearForecasts : public testing::TestWithParam<ForecastCase>
{};

TEST_P(BillingYearForecasts, projectTheYearInProgress)
{
    const ForecastCase &c = GetParam();
    const std::optional<BillingYearForecast> forecast =
        ForecastBillingYear(ConsumptionSeries(c.readings, c.energy));
    ASSERT_TRUE(forecast);
    EXPECT_NEAR(forecast->soFar.amount, c.soFar, 1e-9);
    EXPECT_NEAR(forecast->remainder.amount, c.remainder, 1e-9);
    EXPECT_NEAR(forecast->expected.amount, c.soFar + c.remainder, 1e-9);
    ASSERT_EQ(forecast->expected.kilowattHours.has_value(), c.kilowattHours.has_value());
    ASSERT_EQ(forecast->expected.cost.has_value(), c.cost.has_value());
    if (c.kilowattHours) {
        EXPECT_NEAR(*forecast->expected.kilowattHours, *c.kilowattHours, 1e-9);
        EXPECT_NEAR(*forecast->expected.cost, *c.cost, 1e-9);
    }
    EXPECT_EQ(forecast->ratioToYearBefore, c.ratio);
    EXPECT_DOUBLE_EQ(forecast->advancePayments, c.advancePayments);
    ASSERT_EQ(forecast->balance.has_value(), c.balance.has_value());
    if (c.balance) {
        EXPECT_NEAR(*forecast->balance, *c.balance, 1e-9);
    }
    EXPECT_EQ(ForecastText(*forecast, kComma, u"\u20AC"_s), c.text);
}

// 2 m³ a day from 1 to 11 October 2025, nothing a year earlier.
std::vector<MeterReading> firstElevenDays()
{
    return readings(QDate(2025, 10, 1), QDate(2025, 10, 11), [](QDate) { return 2.0; });
}

const ForecastCase kForecastCases[] = {
    // 10 measured days of 2 m³ at 3.00 (20 kWh × 0.1 + 365 ÷ 365); the 354
    // days from 12 October to 30 September likewise: 708 m³, 1062.00.
    {"averageDayWithoutAYearEarlier",
     firstElevenDays(),
     {kOctober, {tariff(QDate(2025, 10, 1), 0.1, 365, 100)}},
     20,
     708,
     7280,
     1092,
     std::nullopt,
     1200,
     -108,
     u"So far (2025-10-01 \u2013 2025-10-11): 20,00 m\u00B3, 200,00 kWh, 30,00 \u20AC\n"
     u"Expected for the year (2025-10-01 \u2013 2026-09-30): 728,00 m\u00B3, 7280,00 kWh, "
     u"1092,00 \u20AC\n"
     u"Advance payments: 1200,00 \u20AC\n"
     u"Expected balance: about 108 \u20AC to be refunded"_s},
    // This October's 22 m³ are twice last October's 11: the remaining days
    // are last year's doubled, 20 × 2 in October and 334 × 6 from November
    // on, 2044 m³. At 0.1 up to the new year and 0.2 after it: 406 + 3276.
    // Advance payments: 3 × 50 + 9 × 100.
    {"sameDaysAYearEarlierScaled",
     readings(QDate(2024, 9, 30), QDate(2025, 10, 11),
              [](QDate day) {
                  if (day >= QDate(2025, 10, 1))
                      return 2.0;
                  return day >= QDate(2024, 11, 1) ? 3.0 : 1.0;
              }),
     {kOctober, {tariff(QDate(2024, 1, 1), 0.1, 0, 50), tariff(QDate(2026, 1, 1), 0.2, 0, 100)}},
     22,
     2044,
     20660,
     3704,
     2.0,
     1050,
     2654,
     u"So far (2025-10-01 \u2013 2025-10-11): 22,00 m\u00B3, 220,00 kWh, 22,00 \u20AC\n"
     u"Expected for the year (2025-10-01 \u2013 2026-09-30): 2066,00 m\u00B3, 20660,00 kWh, "
     u"3704,00 \u20AC\n"
     u"Advance payments: 1050,00 \u20AC\n"
     u"Expected balance: about 2654 \u20AC to pay"_s},
    // 28 and 29 February 2024 both count as 28 February 2023, 10 m³; the
    // other 353 remaining days as 1 m³.
    {"leapDayCountsAsTheTwentyEighth",
     readings(QDate(2022, 9, 30), QDate(2023, 10, 11),
              [](QDate day) { return day == QDate(2023, 2, 28) ? 10.0 : 1.0; }),
     {kOctober, {tariff(QDate(2022, 1, 1), 0.1, 0)}},
     11,
     373,
     3840,
     384,
     1.0,
     0,
     384,
     u"So far (2023-10-01 \u2013 2023-10-11): 11,00 m\u00B3, 110,00 kWh, 11,00 \u20AC\n"
     u"Expected for the year (2023-10-01 \u2013 2024-09-30): 384,00 m\u00B3, 3840,00 kWh, "
     u"384,00 \u20AC\n"
     u"Advance payments: 0,00 \u20AC\n"
     u"Expected balance: about 384 \u20AC to pay"_s},
    // The first tariff from 5 October: the days before it leave the year's
    // cost unknown; October pays no advance, the 11 months after it do.
    {"daysBeforeTheFirstTariffLeaveTheBalanceUnknown",
     firstElevenDays(),
     {kOctober, {tariff(QDate(2025, 10, 5), 0.1, 365, 100)}},
     20,
     708,
     std::nullopt,
     std::nullopt,
     std::nullopt,
     1100,
     std::nullopt,
     u"So far (2025-10-01 \u2013 2025-10-11): 20,00 m\u00B3, kWh and cost unknown: days "
     u"without a tariff\n"
     u"Expected for the year (2025-10-01 \u2013 2026-09-30): 728,00 m\u00B3, kWh and cost "
     u"unknown: days without a tariff\n"
     u"Advance payments: 1100,00 \u20AC\n"
     u"Expected balance: unknown: days without a tariff"_s},
};

INSTANTIATE_TEST_SUITE_P(Cases, BillingYearForecasts, testing::ValuesIn(kForecastCases), caseName);

TEST(BillingYearForecasts, needAConsumption)
{
    EXPECT_FALSE(ForecastBillingYear(ConsumptionSeries({{QDate(2025, 10, 1), 1000}})));
}

} // namespace
} // namespace vellmora
