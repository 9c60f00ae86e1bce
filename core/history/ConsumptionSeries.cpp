/*
 * Turns meter readings into a list of days and answers questions about ranges from it. The
 * constructor has the readings checked, shares each difference out over the days between two
 * counted readings and then lets setEnergy() work out each day's energy. The list has one entry
 * per day, in date order and without gaps, from the day after the first counted reading to the day
 * of the last. Bars, totals and single days rely on this: spanOf() turns dates into indexes by
 * counting days from the start, so a missing or doubled day would shift all that follow.
 */
#include "ConsumptionSeries.h"

#include <algorithm>

namespace vellmora {

namespace {

// The days of range that lie in coverage, as indexes into the day list that
// starts at coverage.first; empty when none does.
struct DaySpan
{
    qint64 begin = 0;
    qint64 end = 0; // one past the last
};

// Cuts range to the coverage. If that starts on 2 March, a range of 1 to 5 March gives begin 0 and
// end 4. Without overlap begin and end are both 0, so callers' loops do nothing.
DaySpan spanOf(const std::optional<DateRange> &coverage, const DateRange &range)
{
    if (!coverage || !range.isValid())
        return {};
    const QDate first = std::max(range.first, coverage->first);
    const QDate last = std::min(range.last, coverage->last);
    if (first > last)
        return {};
    return {coverage->first.daysTo(first), coverage->first.daysTo(last) + 1};
}

void add(UnitAmount &amount, bool spread, double value)
{
    (spread ? amount.spread : amount.measured) += value;
}

// Once empty, a sum stays empty: a part without a known figure makes the whole unknown instead of
// too small.
void add(std::optional<double> &sum, std::optional<double> value)
{
    if (sum && value)
        *sum += *value;
    else
        sum.reset();
}

// The one of three figures that unit counts in.
template <typename Figure>
Figure inUnit(ConsumptionUnit unit, Figure cubicMetres, Figure kilowattHours, Figure cost)
{
    switch (unit) {
    case ConsumptionUnit::KilowattHours:
        return kilowattHours;
    case ConsumptionUnit::Cost:
        return cost;
    case ConsumptionUnit::CubicMetres:
        break;
    }
    return cubicMetres;
}

} // namespace

UnitAmount ConsumptionBar::in(ConsumptionUnit unit) const
{
    // Cubic metres come from the readings themselves and are marked known; the other two depend on
    // each day having energy figures.
    return inUnit<UnitAmount>(unit, {measured, spread, true}, kilowattHours, cost);
}

std::optional<double> ConsumptionTotal::perDay() const
{
    return perDay(ConsumptionUnit::CubicMetres);
}

std::optional<double> ConsumptionTotal::in(ConsumptionUnit unit) const
{
    return inUnit<std::optional<double>>(unit, amount, kilowattHours, cost);
}

std::optional<double> ConsumptionTotal::perDay(ConsumptionUnit unit) const
{
    const std::optional<double> value = in(unit);
    // No days means no average, which differs from an average of 0 and avoids dividing by zero.
    if (days == 0 || !value)
        return std::nullopt;
    return *value / days;
}

ConsumptionTotal &ConsumptionTotal::operator+=(const ConsumptionTotal &other)
{
    amount += other.amount;
    days += other.days;
    add(kilowattHours, other.kilowattHours);
    add(cost, other.cost);
    return *this;
}

std::optional<double> ConsumptionSummary::changePercentIn(ConsumptionUnit unit) const
{
    if (!yearBefore)
        return std::nullopt;
    const std::optional<double> now = shown.in(unit);
    const std::optional<double> before = yearBefore->in(unit);
    // A change needs both figures and a base above 0; 120 against 100 gives 20.
    if (!now || !before || *before <= 0)
        return std::nullopt;
    return (*now - *before) / *before * 100;
}

// A day's consumption belongs to the interval that ends with the later reading. Values of 100 on 1
// March and 106 on 4 March give 2, 3 and 4 March an amount of 2 each, marked as spread. The first
// reading's own day gets no entry, so a single reading yields no days at all.
ConsumptionSeries::ConsumptionSeries(const std::vector<MeterReading> &readings,
                                     EnergySettings energy, ReadingRules rules)
{
    CheckedReadings checked = CheckReadings(readings, rules);
    m_readings = std::move(checked.counted);
    m_verdicts = std::move(checked.verdicts);
    m_maxPerDay = checked.maxPerDay;
    // The test also guards front() and back(), which need a reading to exist.
    if (m_readings.size() > 1)
        m_days.reserve(
            static_cast<std::size_t>(m_readings.front().date.daysTo(m_readings.back().date)));
    // Verdicts are in date order, as the readings are.
    auto startsAnew = m_verdicts.cbegin();
    for (std::size_t i = 1; i < m_readings.size(); ++i) {
        const MeterReading &from = m_readings[i - 1];
        const MeterReading &to = m_readings[i];
        const qint64 dayCount = from.date.daysTo(to.date);
        // Moves on to the next verdict that starts anew on to.date or later. The position is kept
        // between rounds and never goes back, which works because both lists ascend by date.
        while (startsAnew != m_verdicts.cend() &&
               (startsAnew->reading.date < to.date || !StartsAnew(startsAnew->kind)))
            ++startsAnew;
        const bool reset = startsAnew != m_verdicts.cend() && startsAnew->reading.date == to.date;
        // Across a fresh start the difference of the two values is no consumption, so these days
        // get 0.
        const double share = reset ? 0.0 : (to.value - from.value) / static_cast<double>(dayCount);
        for (qint64 d = 1; d <= dayCount; ++d) {
            DayConsumption day;
            day.date = from.date.addDays(d);
            day.amount = share;
            day.from = from;
            day.to = to;
            day.spread = dayCount > 1;
            // Only the interval's last day carries the mark, so adding up the marks counts a reset
            // once, however long the interval.
            day.reset = reset && d == dayCount;
            m_days.push_back(day);
        }
    }
    setEnergy(std::move(energy));
}

// Replaces every day's energy but leaves the amounts alone, so new tariffs need no new check of
// the readings. The settings are stored first, as the loop reads the tariffs from the member;
// forEachBar() later takes the billing year's start from there.
void ConsumptionSeries::setEnergy(EnergySettings energy)
{
    m_energy = std::move(energy);
    for (DayConsumption &day : m_days)
        day.energy = DayEnergyOf(m_energy.tariffs, day.date, day.amount);
}

// A day without energy empties both figures, and through operator+= those of every total it
// enters; amount and days still count.
ConsumptionTotal ConsumptionSeries::dayTotal(const DayConsumption &day)
{
    ConsumptionTotal total;
    total.amount = day.amount;
    total.days = 1;
    if (day.energy) {
        total.kilowattHours = day.energy->kilowattHours;
        total.cost = day.energy->cost;
    } else {
        total.kilowattHours.reset();
        total.cost.reset();
    }
    return total;
}

std::optional<DateRange> ConsumptionSeries::coverage() const
{
    if (m_days.empty())
        return std::nullopt;
    return DateRange{m_days.front().date, m_days.back().date};
}

// Reaches further than coverage(): it includes the first reading's day and the dates of verdicts.
// The ends of each list are enough, since both are in date order.
std::optional<DateRange> ConsumptionSeries::extent() const
{
    std::optional<DateRange> lines;
    const auto widen = [&lines](QDate day) {
        lines = lines ? DateRange{std::min(lines->first, day), std::max(lines->last, day)}
                      : DateRange{day, day};
    };
    if (!m_readings.empty()) {
        widen(m_readings.front().date);
        widen(m_readings.back().date);
    }
    if (!m_verdicts.empty()) {
        widen(m_verdicts.front().reading.date);
        widen(m_verdicts.back().reading.date);
    }
    return lines;
}

// The pointer leads into the series' own list. setEnergy() changes entries in place, so it stays
// usable afterwards but then shows the new energy.
const DayConsumption *ConsumptionSeries::day(QDate date) const
{
    const DaySpan span = spanOf(coverage(), {date, date});
    if (span.begin == span.end)
        return nullptr;
    return &m_days[static_cast<std::size_t>(span.begin)];
}

int ConsumptionSeries::readingsBetween(QDate first, QDate last) const
{
    const auto byDate = [](const MeterReading &reading, QDate date) { return reading.date < date; };
    const auto begin = std::lower_bound(m_readings.begin(), m_readings.end(), first, byDate);
    // Searching for the day after last includes a reading made on last itself.
    const auto end = std::lower_bound(begin, m_readings.end(), last.addDays(1), byDate);
    return static_cast<int>(end - begin);
}

std::vector<ConsumptionBar> ConsumptionSeries::bars(ConsumptionView view,
                                                    const DateRange &range) const
{
    std::vector<ConsumptionBar> bars;
    // Day bars of a long history: spared the copies of a growing vector.
    if (view == ConsumptionView::Day)
        bars.reserve(static_cast<std::size_t>(range.dayCount()));
    forEachBar(view, range, [&bars](ConsumptionBar bar) { bars.push_back(std::move(bar)); });
    return bars;
}

// Visits the bars in date order, those without data included. By months, 10 January to 5 March
// gives 10 to 31 January, all of February, and 1 to 5 March.
void ConsumptionSeries::forEachBar(ConsumptionView view, const DateRange &range,
                                   const std::function<void(ConsumptionBar)> &visit) const
{
    if (!range.isValid())
        return;
    const std::optional<DateRange> covered = coverage();
    for (QDate start = range.first; start <= range.last;) {
        const DateRange whole = PeriodOf(view, start, m_energy.billingYearStart);
        ConsumptionBar bar;
        // Cut to the range at both ends, while the name is still that of the full period.
        bar.period = {start, std::min(whole.last, range.last)};
        bar.name = PeriodName(view, start, m_energy.billingYearStart);
        const DaySpan span = spanOf(covered, bar.period);
        for (qint64 i = span.begin; i < span.end; ++i) {
            const DayConsumption &day = m_days[static_cast<std::size_t>(i)];
            (day.spread ? bar.spread : bar.measured) += day.amount;
            bar.resets += day.reset ? 1 : 0;
            if (day.energy) {
                add(bar.kilowattHours, day.spread, day.energy->kilowattHours);
                add(bar.cost, day.spread, day.energy->cost);
            } else {
                // One day without energy marks the bar's figures as unknown, and no later day sets
                // that back.
                bar.kilowattHours.known = false;
                bar.cost.known = false;
            }
        }
        // Counts the days that have an entry, which can be fewer than the period's.
        bar.days = static_cast<int>(span.end - span.begin);
        const auto byDate = [](const ReadingVerdict &verdict, QDate date) {
            return verdict.reading.date < date;
        };
        // Searched by date and not through the span, so a bar outside the coverage still gets its
        // verdicts.
        for (auto verdict =
                 std::lower_bound(m_verdicts.begin(), m_verdicts.end(), bar.period.first, byDate);
             verdict != m_verdicts.end() && verdict->reading.date <= bar.period.last; ++verdict)
            bar.verdicts.push_back(*verdict);
        // Needs to be false for an empty span, whose end - 1 would be no valid index. The two
        // readings can lie outside the bar: with readings on 28 February and 3 March, a bar for
        // March starts from the one in February.
        if (bar.hasData()) {
            bar.from = m_days[static_cast<std::size_t>(span.begin)].from;
            bar.to = m_days[static_cast<std::size_t>(span.end - 1)].to;
            bar.readings = readingsBetween(bar.from->date, bar.to->date);
        }
        visit(std::move(bar));
        // Goes on from the full period's end, so a first bar that was cut is followed by a
        // complete period.
        start = whole.last.addDays(1);
    }
}

ConsumptionTotal ConsumptionSeries::total(const DateRange &range) const
{
    ConsumptionTotal total;
    const DaySpan span = spanOf(coverage(), range);
    for (qint64 i = span.begin; i < span.end; ++i)
        total += dayTotal(m_days[static_cast<std::size_t>(i)]);
    return total;
}

ConsumptionSummary ConsumptionSeries::summary(const DateRange &range) const
{
    ConsumptionSummary summary;
    summary.shown = total(range);
    const std::optional<DateRange> covered = coverage();
    if (!covered || summary.shown.days == 0)
        return summary;

    // Like with like: a range that runs on past the last reading, as the
    // current month does, is compared only for the days it has.
    const DateRange known{std::max(range.first, covered->first),
                          std::min(range.last, covered->last)};
    // With readings up to 12 March 2026, the range of that March is compared with 1 to 12 March
    // 2025. 29 February becomes 28 February.
    const DateRange earlier{known.first.addYears(-1), known.last.addYears(-1)};
    // A year before that is covered only in part gives no comparison. Its end needs no test, as it
    // lies before the end of the known days.
    if (earlier.first < covered->first)
        return summary;
    summary.yearBeforeRange = earlier;
    summary.yearBefore = total(earlier);
    // Without consumption in the year before there is nothing to divide by, and no percentage is
    // set.
    if (summary.yearBefore->amount > 0)
        summary.changePercent =
            (summary.shown.amount - summary.yearBefore->amount) / summary.yearBefore->amount * 100;
    return summary;
}

} // namespace vellmora
