/*
 * Projects the billing year's total by adding estimated days to the measured ones. The measured
 * part is compared with the same dates a year earlier, and that ratio, or else the daily average,
 * drives a loop over the days still to come. Their sum then gives the expected total and the
 * balance.
 */
#include "BillingYearForecast.h"

#include <algorithm>

namespace vellmora {

namespace {

// This year's use so far against the same days a year earlier; none when
// the history does not reach back that far or had no use then.
std::optional<double> ratioToYearBefore(const ConsumptionSeries &series, const DateRange &soFar,
                                        const ConsumptionTotal &soFarTotal)
{
    const DateRange earlier{soFar.first.addYears(-1), soFar.last.addYears(-1)};
    // Coverage is dereferenced unchecked: the caller has already returned if there is none.
    if (earlier.first < series.coverage()->first)
        return std::nullopt;
    const double before = series.total(earlier).amount;
    // Also prevents a division by zero.
    if (before <= 0)
        return std::nullopt;
    return soFarTotal.amount / before;
}

} // namespace

std::optional<BillingYearForecast> ForecastBillingYear(const ConsumptionSeries &series)
{
    const std::optional<DateRange> covered = series.coverage();
    if (!covered)
        return std::nullopt;
    const EnergySettings &energy = series.energy();

    BillingYearForecast forecast;
    forecast.lastReading = covered->last;
    forecast.billingYear =
        PeriodOf(ConsumptionView::BillingYear, covered->last, energy.billingYearStart);
    // A history that starts within the billing year counts from its first day, not from the year's
    // start.
    const DateRange soFar{std::max(forecast.billingYear.first, covered->first), covered->last};
    forecast.soFar = series.total(soFar);
    forecast.ratioToYearBefore = ratioToYearBefore(series, soFar, forecast.soFar);

    const double averageDay = forecast.soFar.amount / forecast.soFar.days;
    // Runs zero times when the last reading is the year's last day, leaving the remainder at its
    // initial value.
    for (QDate date = covered->last.addDays(1); date <= forecast.billingYear.last;
         date = date.addDays(1)) {
        DayConsumption day;
        day.date = date;
        // addYears takes 29 February to 28 February.
        const DayConsumption *before = series.day(date.addYears(-1));
        // With a ratio of 1.1, a day that used 20 a year ago is forecast as 22. A single day
        // missing from the history falls back to the average.
        day.amount = forecast.ratioToYearBefore && before
                         ? before->amount * *forecast.ratioToYearBefore
                         : averageDay;
        day.energy = DayEnergyOf(energy.tariffs, date, day.amount);
        forecast.remainder += ConsumptionSeries::dayTotal(day);
    }

    forecast.expected = forecast.soFar;
    forecast.expected += forecast.remainder;
    forecast.advancePayments = AdvancePayments(energy.tariffs, forecast.billingYear.first);
    if (forecast.expected.cost)
        forecast.balance = *forecast.expected.cost - forecast.advancePayments;
    return forecast;
}

} // namespace vellmora
