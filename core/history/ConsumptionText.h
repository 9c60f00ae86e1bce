#pragma once

#include "BillingYearForecast.h"
#include "ConsumptionSeries.h"
#include "FormatSettings.h"

#include <QString>
#include <vector>

namespace vellmora {

// value with decimals digits after fs's decimal separator, no thousands
// separators.
QString FormatDecimal(double value, int decimals, const FormatSettings &fs);

// The texts show amounts in a unit: "m³", "kWh", or for costs the currency
// symbol that the caller passes, QLocale's currencySymbol() in the window:
//   ConsumptionToolTip(bar, fs, ConsumptionUnit::Cost, locale.currencySymbol())
// Without a unit they show m³, as before there were tariffs.

// "m³", "kWh" or currencySymbol.
QString UnitSymbol(ConsumptionUnit unit, const QString &currencySymbol);

// value with two decimals and the unit's symbol: "12,35 kWh", "3,20 €".
QString AmountText(double value, ConsumptionUnit unit, const FormatSettings &fs,
                   const QString &currencySymbol = {});

// What hovering a bar shows: its period, its consumption in unit, the readings
// it comes from, and what was spread over a gap or reset; in kWh or cost, that
// days lack a tariff when they do.
QString ConsumptionToolTip(const ConsumptionBar &bar, const FormatSettings &fs,
                           ConsumptionUnit unit = ConsumptionUnit::CubicMetres,
                           const QString &currencySymbol = {});

// Why a line counts otherwise than it stands, with the values as the history
// holds them: "0,00 on 2026-11-21 is no reading: the device's file held no
// value", "5700,00 on 2026-11-21 lies outside 4800,00 before and 4803,25
// after: taken as a misread".
QString ReadingVerdictText(const ReadingVerdict &verdict, const FormatSettings &fs);

// How many lines are not counted, by kind: "2 lines taken as no reading, 1
// line taken as a misread"; empty when all count. New meters count.
QString NotCountedText(const std::vector<ReadingVerdict> &verdicts);

// The figures below the chart: the shown range's total and average per day,
// then those of the year before with the change in percent, in unit.
QString ConsumptionSummaryText(const DateRange &range, const ConsumptionSummary &summary,
                               const FormatSettings &fs,
                               ConsumptionUnit unit = ConsumptionUnit::CubicMetres,
                               const QString &currencySymbol = {});

// The bars as "period;consumption" lines under that header, CR LF after each
// as in the history file; a period without readings has an empty consumption.
// With energyColumns, "period;consumption;kWh;cost", kWh and cost with two
// decimals, empty when unknown.
QString ConsumptionCsv(const std::vector<ConsumptionBar> &bars, const FormatSettings &fs,
                       bool energyColumns = false);

// One bar as a line of that export, without the line end.
QString ConsumptionCsvLine(const ConsumptionBar &bar, const FormatSettings &fs, bool energyColumns);

// The lines below the billing year's chart: so far, expected for the year,
// advance payments and "Expected balance: about N to pay" (or "to be
// refunded"), each on its own line.
QString ForecastText(const BillingYearForecast &forecast, const FormatSettings &fs,
                     const QString &currencySymbol);

} // namespace vellmora
