/*
 * Does the calendar arithmetic behind the chart's periods, with no state of its own. PeriodOf()
 * finds the full period around a day, PeriodName() labels that same period, and DefaultRange()
 * joins such periods into a starting range. ShiftRange() works from the range's two ends alone, as
 * it is not told the view. In the switches the Year case breaks out to the final return, so every
 * path yields a value.
 */
#include "ConsumptionPeriods.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vellmora {

namespace {

constexpr int kDefaultWeeks = 13;

QDate monthStart(QDate day)
{
    return {day.year(), day.month(), 1};
}

QDate monthEnd(QDate day)
{
    return {day.year(), day.month(), day.daysInMonth()};
}

// Steps from month to month, whatever the days: November 2025 to February 2026 is 12 + 2 - 11 = 3.
int monthsBetween(QDate from, QDate to)
{
    return (to.year() - from.year()) * 12 + to.month() - from.month();
}

// day as "yyyy-MM-dd" cut to its first length characters. By hand, as
// QDate::toString's locale machinery took most of the time of a report of
// 20 years of days.
QString isoText(QDate day, qsizetype length)
{
    if (day.year() < 0 || day.year() > 9999)
        return day.toString(u"yyyy-MM-dd"_s).left(length);
    // Filled with dashes first; the digits leave places 4 and 7 alone, which become the
    // separators.
    QString text(10, u'-');
    const auto digits = [&text](qsizetype at, int value, int count) {
        // Writes from the last digit back, so short numbers get leading zeros: month 3 puts "3" at
        // place 6, then "0" at 5.
        for (qsizetype i = at + count - 1; i >= at; --i, value /= 10)
            text[i] = QChar(u'0' + value % 10);
    };
    digits(0, day.year(), 4);
    digits(5, day.month(), 2);
    digits(8, day.day(), 2);
    text.truncate(length);
    return text;
}

bool isBillingYearStart(QDate day, BillingYearStart start)
{
    return day.month() == start.month && day.day() == start.day;
}

DateRange billingYearOf(QDate day, BillingYearStart start)
{
    // With a start on 15 April, 14 April 2026 still belongs to the year from 15 April 2025, and 15
    // April 2026 opens the next.
    QDate first(day.year(), start.month, start.day);
    if (day < first)
        first = QDate(day.year() - 1, start.month, start.day);
    return {first, first.addYears(1).addDays(-1)};
}

} // namespace

DateRange PeriodOf(ConsumptionView view, QDate day, BillingYearStart start)
{
    switch (view) {
    case ConsumptionView::Day:
        return {day, day};
    case ConsumptionView::Week: {
        // dayOfWeek() runs from 1 for Monday to 7 for Sunday, so Monday moves by 0 days and Sunday
        // back by 6.
        const QDate monday = day.addDays(1 - day.dayOfWeek());
        return {monday, monday.addDays(6)};
    }
    case ConsumptionView::Month:
        return {monthStart(day), monthEnd(day)};
    case ConsumptionView::BillingYear:
        return billingYearOf(day, start);
    case ConsumptionView::Year:
        break;
    }
    return {QDate(day.year(), 1, 1), QDate(day.year(), 12, 31)};
}

QString PeriodName(ConsumptionView view, QDate day, BillingYearStart start)
{
    switch (view) {
    case ConsumptionView::Day:
        return isoText(day, 10);
    case ConsumptionView::Week: {
        // The week's year can differ from the day's: 1 January 2027 is a Friday and is named
        // "2026-W53".
        int year = 0;
        const int week = day.weekNumber(&year);
        return u"%1-W%2"_s.arg(year, 4, 10, QChar(u'0')).arg(week, 2, 10, QChar(u'0'));
    }
    case ConsumptionView::Month:
        return isoText(day, 7);
    case ConsumptionView::BillingYear:
        return isoText(billingYearOf(day, start).first, 10);
    case ConsumptionView::Year:
        break;
    }
    return isoText(day, 4);
}

DateRange DefaultRange(ConsumptionView view, QDate anchor, int firstYear, BillingYearStart start)
{
    switch (view) {
    case ConsumptionView::Day:
        return PeriodOf(ConsumptionView::Month, anchor);
    case ConsumptionView::Week: {
        const DateRange last = PeriodOf(ConsumptionView::Week, anchor);
        // Goes back 12 weeks, as the anchor's own week is the thirteenth.
        return {last.first.addDays(-7 * (kDefaultWeeks - 1)), last.last};
    }
    case ConsumptionView::Month:
        return PeriodOf(ConsumptionView::Year, anchor);
    case ConsumptionView::BillingYear:
        // std::min keeps the range from running backwards when anchor lies before firstYear.
        return {billingYearOf(QDate(std::min(firstYear, anchor.year()), 1, 1), start).first,
                billingYearOf(anchor, start).last};
    case ConsumptionView::Year:
        break;
    }
    return {QDate(std::min(firstYear, anchor.year()), 1, 1), QDate(anchor.year(), 12, 31)};
}

DateRange ShiftRange(const DateRange &range, int steps, BillingYearStart start)
{
    // By years, as a billing year that starts on the 15th spans no whole
    // months and would drift by a day over every leap day.
    const QDate next = range.last.addDays(1);
    // The day after the range must open a billing year too, so several such years in a row also
    // match and move by their full number.
    if (isBillingYearStart(range.first, start) && isBillingYearStart(next, start)) {
        const int years = (next.year() - range.first.year()) * steps;
        const QDate first = range.first.addYears(years);
        return {first, next.addYears(years).addDays(-1)};
    }
    if (range.first.day() == 1 && range.last == monthEnd(range.last)) {
        const int months = (monthsBetween(range.first, range.last) + 1) * steps;
        const QDate first = range.first.addMonths(months);
        // addMonths() keeps the day number where it can, so 28 February plus one month is 28
        // March; monthEnd() stretches it to the 31st.
        return {first, monthEnd(range.last.addMonths(months))};
    }
    // 10 to 16 March is 7 days, so one step back gives 3 to 9 March.
    const qint64 days = range.dayCount() * steps;
    return {range.first.addDays(days), range.last.addDays(days)};
}

} // namespace vellmora
