#pragma once

#include "ConsumptionSeries.h"

#include <optional>

namespace vellmora {

// What the billing year in progress will come to. The days up to the last
// reading count as measured; each later day of the billing year as the same
// day a year earlier (29 February as 28 February) scaled by how this year's
// use so far compares with the same days a year earlier, or, without those
// in the history, as the average day so far. The later days' energy and cost
// use the tariff in force on them, the last tariff going on.
//   if (const auto forecast = ForecastBillingYear(series))
//       label->setText(ForecastText(*forecast, fs, locale.currencySymbol()));
struct BillingYearForecast
{
    DateRange billingYear;
    QDate lastReading;          // the last measured day
    ConsumptionTotal soFar;     // the billing year's days up to lastReading
    ConsumptionTotal remainder; // the forecast for the days after lastReading
    ConsumptionTotal expected;  // soFar and remainder
    // The forecast's ratio to the year before; none: the average day so far.
    std::optional<double> ratioToYearBefore;
    double advancePayments = 0;
    // expected cost minus advance payments: more than 0 is to pay, less is
    // refunded; none when the cost is unknown.
    std::optional<double> balance;
};

// The forecast for the billing year that holds series' last reading; none
// without a consumption.
std::optional<BillingYearForecast> ForecastBillingYear(const ConsumptionSeries &series);

} // namespace vellmora
