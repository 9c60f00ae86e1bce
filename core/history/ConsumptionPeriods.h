#pragma once

#include <QDate>
#include <QString>

namespace vellmora {

// What one bar of the consumption chart stands for.
enum class ConsumptionView
{
    Day,
    Week,  // ISO 8601: Monday to Sunday, week 1 holds the year's first Thursday
    Month, // calendar month
    Year,  // calendar year
};

// The days from first to last, both included.
struct DateRange
{
    QDate first;
    QDate last;

    bool isValid() const { return first.isValid() && last.isValid() && first <= last; }
    qint64 dayCount() const { return isValid() ? first.daysTo(last) + 1 : 0; }
    bool contains(QDate day) const { return day >= first && day <= last; }
    friend bool operator==(const DateRange &, const DateRange &) = default;
};

// The whole period of view that day lies in.
DateRange PeriodOf(ConsumptionView view, QDate day);

// The period's name as the chart's tooltips and the CSV export show it:
// "2026-03-04", "2026-W10" (ISO week-numbering year), "2026-03", "2026".
QString PeriodName(ConsumptionView view, QDate day);

// The range a view starts with when it is chosen, ending in anchor's period:
// anchor's month of days, the 13 ISO weeks up to anchor's week, anchor's
// year of months, and the years from firstYear up to anchor's year.
DateRange DefaultRange(ConsumptionView view, QDate anchor, int firstYear);

// range moved by steps of its own length (back for negative steps): by whole
// months when it spans whole calendar months, else by days.
DateRange ShiftRange(const DateRange &range, int steps);

} // namespace vellmora
