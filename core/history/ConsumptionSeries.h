#pragma once

#include "ConsumptionPeriods.h"
#include "MeterReadings.h"

#include <QString>
#include <optional>
#include <vector>

namespace vellmora {

// One day's gas use: its reading minus the previous reading.
struct DayConsumption
{
    QDate date;
    double amount = 0;  // m³, never negative
    MeterReading from;  // the readings the amount comes from
    MeterReading to;
    bool spread = false; // the day lies in a gap: it shares the difference evenly
    bool reset = false;  // the reading fell: nothing is counted, use goes on from it
};

// The consumption of one period of a view, clipped to the shown range.
struct ConsumptionBar
{
    DateRange period;
    QString name;
    double measured = 0; // m³ from days with a reading on the day and the day before
    double spread = 0;   // m³ from days in a gap
    int days = 0;        // days with a known consumption
    int resets = 0;
    std::optional<MeterReading> from; // the first and last reading it comes from
    std::optional<MeterReading> to;
    int readings = 0;                 // readings from `from` to `to`, both included

    double total() const { return measured + spread; }
    bool hasData() const { return days > 0; }
};

struct ConsumptionTotal
{
    double amount = 0;
    int days = 0; // days with a known consumption

    std::optional<double> perDay() const;
};

// The shown range's figures beside those of the same days a year earlier.
struct ConsumptionSummary
{
    ConsumptionTotal shown;
    // The days of the shown range that the history covers, a year earlier:
    // only when the history covers all of them.
    std::optional<DateRange> yearBeforeRange;
    std::optional<ConsumptionTotal> yearBefore;
    std::optional<double> changePercent; // shown against the year before
};

// The gas used per day from a history's readings. The first reading's day
// has no consumption, as nothing comes before it; every later day up to the
// last reading has one.
class ConsumptionSeries
{
public:
    ConsumptionSeries() = default;
    // readings: oldest first, one per date, as ReadMeterReadings gives them.
    explicit ConsumptionSeries(std::vector<MeterReading> readings);

    const std::vector<MeterReading> &readings() const { return m_readings; }
    const std::vector<DayConsumption> &days() const { return m_days; }

    // The days with a known consumption; nothing with fewer than two readings.
    std::optional<DateRange> coverage() const;
    const DayConsumption *day(QDate date) const;

    // One bar per period of view that overlaps range, oldest first.
    std::vector<ConsumptionBar> bars(ConsumptionView view, const DateRange &range) const;
    ConsumptionTotal total(const DateRange &range) const;
    ConsumptionSummary summary(const DateRange &range) const;

private:
    int readingsBetween(QDate first, QDate last) const;

    std::vector<MeterReading> m_readings;
    std::vector<DayConsumption> m_days; // one per day from the second reading's date on
};

} // namespace vellmora
