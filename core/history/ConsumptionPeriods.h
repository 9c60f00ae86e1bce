#pragma once

#include "Tariff.h"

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
    // From the billing year's start day in one year to the day before it in
    // the next; named after its first day.
    BillingYear,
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

// Each function takes the billing year's start for the BillingYear view; the
// other views pass it over. For example:
//   PeriodOf(ConsumptionView::BillingYear, QDate(2026, 3, 5), {10, 1})
//     == DateRange{QDate(2025, 10, 1), QDate(2026, 9, 30)}

// The whole period of view that day lies in.
DateRange PeriodOf(ConsumptionView view, QDate day, BillingYearStart start = {});

// The period's name as the chart's tooltips and the CSV export show it:
// "2026-03-04", "2026-W10" (ISO week-numbering year), "2026-03", "2026", and
// a billing year's first day "2025-10-01".
QString PeriodName(ConsumptionView view, QDate day, BillingYearStart start = {});

// The range a view starts with when it is chosen, ending in anchor's period:
// anchor's month of days, the 13 ISO weeks up to anchor's week, anchor's
// year of months, the years from firstYear up to anchor's year, and the
// billing years from the one that holds 1 January of firstYear up to
// anchor's.
DateRange DefaultRange(ConsumptionView view, QDate anchor, int firstYear,
                       BillingYearStart start = {});

// range moved by steps of its own length (back for negative steps): by whole
// billing years of start when it spans such years, else by whole months when
// it spans whole calendar months, else by days.
DateRange ShiftRange(const DateRange &range, int steps, BillingYearStart start = {});

} // namespace vellmora
