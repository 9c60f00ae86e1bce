#pragma once

#include "ConsumptionPeriods.h"
#include "ConsumptionUnit.h"
#include "MeterReadings.h"
#include "ReadingCheck.h"
#include "Tariff.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace vellmora {

// One day's gas use: its reading minus the previous reading.
struct DayConsumption
{
    QDate date;
    double amount = 0; // m³, never negative
    MeterReading from; // the readings the amount comes from
    MeterReading to;
    bool spread = false;             // the day lies in a gap: it shares the difference evenly
    bool reset = false; // a new meter or count: nothing is counted, use goes on from it
    std::optional<DayEnergy> energy; // none: no tariff in force on the day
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
    int readings = 0;         // readings from `from` to `to`, both included
    UnitAmount kilowattHours; // the same days in kWh and in money
    UnitAmount cost;
    std::vector<ReadingVerdict> verdicts; // the period's lines that count otherwise than they stand

    double total() const { return measured + spread; }
    bool hasData() const { return days > 0; }
    // measured and spread in unit; m³ are always known.
    UnitAmount in(ConsumptionUnit unit) const;
};

struct ConsumptionTotal
{
    double amount = 0; // m³
    int days = 0;      // days with a known consumption
    // None when a day with a consumption has no tariff.
    std::optional<double> kilowattHours = 0.0;
    std::optional<double> cost = 0.0;

    std::optional<double> perDay() const;
    // The total in unit, and per day; none when unknown or without days.
    std::optional<double> in(ConsumptionUnit unit) const;
    std::optional<double> perDay(ConsumptionUnit unit) const;
    // Adds other's figures; unknown stays unknown.
    ConsumptionTotal &operator+=(const ConsumptionTotal &other);
};

// The shown range's figures beside those of the same days a year earlier.
struct ConsumptionSummary
{
    ConsumptionTotal shown;
    // The days of the shown range that the history covers, a year earlier:
    // only when the history covers all of them.
    std::optional<DateRange> yearBeforeRange;
    std::optional<ConsumptionTotal> yearBefore;
    std::optional<double> changePercent; // shown against the year before, in m³

    // The change in unit, when both totals are known and the year before's
    // is not 0.
    std::optional<double> changePercentIn(ConsumptionUnit unit) const;
};

// The gas used per day from a history's true readings (see CheckReadings):
// a line that is no reading, a misread or in doubt counts as a day without a
// line. The first reading's day has no consumption, as nothing comes before
// it; every later day up to the last true reading has one. With tariffs, each day also has its
// energy and cost and the bars and totals carry them; the billing year view uses the energy
// settings' billing year start:
//   ConsumptionSeries series(ReadMeterReadingsFile(path), energySettings);
//   for (const ConsumptionBar &bar : series.bars(ConsumptionView::BillingYear, range))
//       draw(bar.in(ConsumptionUnit::Cost));
class ConsumptionSeries
{
public:
    ConsumptionSeries() = default;
    // readings: oldest first, one per date, as ReadMeterReadings gives them.
    explicit ConsumptionSeries(const std::vector<MeterReading> &readings,
                               EnergySettings energy = {}, ReadingRules rules = {});

    // The true readings, oldest first.
    const std::vector<MeterReading> &readings() const { return m_readings; }
    // The lines that count otherwise than they stand, oldest first.
    const std::vector<ReadingVerdict> &verdicts() const { return m_verdicts; }
    // The largest plausible rise per day the check used; 0: none.
    double maxPerDay() const { return m_maxPerDay; }
    const std::vector<DayConsumption> &days() const { return m_days; }
    const EnergySettings &energy() const { return m_energy; }
    // Works each day's energy and cost out again, as after the tariffs changed.
    void setEnergy(EnergySettings energy);
    bool hasTariffs() const { return !m_energy.tariffs.empty(); }

    // The days with a known consumption; nothing with fewer than two readings.
    std::optional<DateRange> coverage() const;
    // The days from the first to the last value line, counted or not.
    std::optional<DateRange> extent() const;
    const DayConsumption *day(QDate date) const;

    // One bar per period of view that overlaps range, oldest first; billing
    // years start on energy().billingYearStart.
    std::vector<ConsumptionBar> bars(ConsumptionView view, const DateRange &range) const;
    // The same bars handed to bar one at a time, for a caller that keeps none.
    void forEachBar(ConsumptionView view, const DateRange &range,
                    const std::function<void(ConsumptionBar)> &bar) const;
    ConsumptionTotal total(const DateRange &range) const;
    ConsumptionSummary summary(const DateRange &range) const;

    // One day's figures as a total of one day.
    static ConsumptionTotal dayTotal(const DayConsumption &day);

private:
    int readingsBetween(QDate first, QDate last) const;

    std::vector<MeterReading> m_readings;
    std::vector<ReadingVerdict> m_verdicts;
    double m_maxPerDay = 0;
    std::vector<DayConsumption> m_days; // one per day from the second reading's date on
    EnergySettings m_energy;
};

} // namespace vellmora
