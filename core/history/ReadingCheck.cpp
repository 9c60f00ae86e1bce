#include "ReadingCheck.h"

#include <algorithm>

namespace vellmora {

namespace {

constexpr qint64 kDaysOfAYear = 365;

// Where a run of misreads that starts at first ends: the index of the true
// reading after it, which is in order with the true reading before it
// (at anchor) while every reading of the run lies outside the two.
std::optional<std::size_t> misreadRunEnd(const std::vector<MeterReading> &values,
                                         std::size_t anchor, std::size_t first)
{
    const double before = values[anchor].value;
    for (std::size_t end = first + 1; end <= first + kLongestMisreadRun && end < values.size();
         ++end) {
        const double after = values[end].value;
        if (after < before)
            continue;
        const bool allOutside =
            std::all_of(values.begin() + static_cast<std::ptrdiff_t>(first),
                        values.begin() + static_cast<std::ptrdiff_t>(end),
                        [&](const MeterReading &r) { return r.value < before || r.value > after; });
        if (allOutside)
            return end;
    }
    return std::nullopt;
}

// The highest day's use of the year before day, from the true readings, a
// gap's days sharing its difference and a new meter's day counting none.
double highestDay(const std::vector<MeterReading> &counted, QDate day)
{
    const QDate yearBefore = day.addDays(-kDaysOfAYear);
    double highest = 0;
    for (std::size_t i = 1; i < counted.size(); ++i) {
        if (counted[i].date < yearBefore || counted[i].value < counted[i - 1].value)
            continue;
        const auto days = static_cast<double>(counted[i - 1].date.daysTo(counted[i].date));
        highest = std::max(highest, (counted[i].value - counted[i - 1].value) / days);
    }
    return highest;
}

} // namespace

CheckedReadings CheckReadings(const std::vector<MeterReading> &readings, ReadingRules rules)
{
    CheckedReadings result;
    std::vector<MeterReading> values;
    values.reserve(readings.size());
    for (const MeterReading &reading : readings) {
        if (reading.value == 0)
            result.verdicts.push_back({reading, ReadingKind::NoReading, {}, {}, 0});
        else
            values.push_back(reading);
    }
    const auto byDate = [](const ReadingVerdict &a, const ReadingVerdict &b) {
        return a.reading.date < b.reading.date;
    };
    if (values.empty()) {
        result.maxPerDay = rules.maxPerDay.value_or(kLeastDefaultMaxPerDay);
        return result;
    }

    // Each reading is judged against the last true one, and a fall or a rise
    // is decided by the readings after it; only the newest has none.
    result.counted.reserve(values.size());
    result.counted.push_back(values.front());
    std::size_t anchor = 0;
    std::size_t next = 1;
    while (next + 1 < values.size()) {
        if (const std::optional<std::size_t> end = misreadRunEnd(values, anchor, next)) {
            for (std::size_t i = next; i < *end; ++i)
                result.verdicts.push_back(
                    {values[i], ReadingKind::Misread, values[anchor], values[*end], 0});
            next = *end;
            continue;
        }
        if (values[next].value < values[anchor].value)
            result.verdicts.push_back({values[next], ReadingKind::NewMeter, values[anchor], {}, 0});
        result.counted.push_back(values[next]);
        anchor = next++;
    }

    const MeterReading &newest = values.back();
    result.maxPerDay = rules.maxPerDay.value_or(std::max(
        kDefaultRiseFactor * highestDay(result.counted, newest.date), kLeastDefaultMaxPerDay));
    if (next < values.size()) {
        const MeterReading &before = values[anchor];
        const auto days = static_cast<double>(before.date.daysTo(newest.date));
        const bool low = newest.value < before.value;
        const bool high =
            result.maxPerDay > 0 && (newest.value - before.value) / days > result.maxPerDay;
        if (low || high)
            result.verdicts.push_back(
                {newest, ReadingKind::InDoubt, before, {}, high ? result.maxPerDay : 0});
        else
            result.counted.push_back(newest);
    }
    std::sort(result.verdicts.begin(), result.verdicts.end(), byDate);
    return result;
}

} // namespace vellmora
