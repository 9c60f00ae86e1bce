#pragma once

#include "ConsumptionSeries.h"
#include "FormatSettings.h"

#include <QString>
#include <vector>

namespace vellmora {

// value with decimals digits after fs's decimal separator, no thousands
// separators.
QString FormatDecimal(double value, int decimals, const FormatSettings &fs);

// What hovering a bar shows: its period, its consumption in m³, the readings
// it comes from, and what was spread over a gap or reset.
QString ConsumptionToolTip(const ConsumptionBar &bar, const FormatSettings &fs);

// The figures below the chart: the shown range's total and average per day,
// then those of the year before with the change in percent.
QString ConsumptionSummaryText(const DateRange &range, const ConsumptionSummary &summary,
                               const FormatSettings &fs);

// The bars as "period;consumption" lines under that header, CR LF after each
// as in the history file; a period without readings has an empty consumption.
QString ConsumptionCsv(const std::vector<ConsumptionBar> &bars, const FormatSettings &fs);

} // namespace vellmora
