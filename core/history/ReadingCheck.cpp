#include "ReadingCheck.h"

#include <algorithm>

namespace vellmora {

namespace {

constexpr qint64 kDaysOfAYear = 365;

double risePerDay(const MeterReading &from, const MeterReading &to)
{
    return (to.value - from.value) / static_cast<double>(from.date.daysTo(to.date));
}

// Where a run of misreads that starts at first ends: the index of the
// reading after it, which is in order with before while every reading of the
// run lies outside the two.
std::optional<std::size_t> misreadRunEnd(const std::vector<MeterReading> &values, double before,
                                         std::size_t first)
{
    for (std::size_t end = first + 1; end <= first + kLongestMisreadRun && end < values.size();
         ++end) {
        const double after = values[end].value;
        if (after < before)
            continue;
        if (std::all_of(values.begin() + static_cast<std::ptrdiff_t>(first),
                        values.begin() + static_cast<std::ptrdiff_t>(end),
                        [&](const MeterReading &r) { return r.value < before || r.value > after; }))
            return end;
    }
    return std::nullopt;
}

class Classifier
{
public:
    Classifier(const std::vector<MeterReading> &values, double maxPerDay)
        : m_values(values), m_maxPerDay(maxPerDay)
    {}

    // Each reading is judged against the last true one, and a fall or a rise
    // is decided by the readings after it; only the newest has none.
    void run(CheckedReadings &result) const
    {
        result.counted.push_back(m_values.front());
        std::size_t anchor = 0;
        std::size_t next = 1;
        while (next + 1 < m_values.size()) {
            const std::optional<std::size_t> end =
                misreadRunEnd(m_values, m_values[anchor].value, next);
            if (end && isMisread(anchor, next, *end)) {
                for (std::size_t i = next; i < *end; ++i)
                    result.verdicts.push_back(
                        {m_values[i], ReadingKind::Misread, m_values[anchor], m_values[*end], 0});
                next = *end;
                continue;
            }
            if (m_values[next].value < m_values[anchor].value)
                result.verdicts.push_back(
                    {m_values[next], ReadingKind::NewMeter, m_values[anchor], {}, 0});
            result.counted.push_back(m_values[next]);
            anchor = next++;
        }
        if (next + 1 != m_values.size())
            return;
        const MeterReading &newest = m_values.back();
        const MeterReading &before = m_values[anchor];
        const bool high = isImplausibleRise(before, newest);
        if (newest.value < before.value || high)
            result.verdicts.push_back(
                {newest, ReadingKind::InDoubt, before, {}, high ? m_maxPerDay : 0});
        else
            result.counted.push_back(newest);
    }

private:
    bool isImplausibleRise(const MeterReading &from, const MeterReading &to) const
    {
        return m_maxPerDay > 0 && risePerDay(from, to) > m_maxPerDay;
    }

    // A run that stands above the reading after it, rising in order from the
    // true reading before, has a rival: the run is true and the reading after
    // it a dip. The explanation with fewer misreads wins; between equals, the
    // run is the misread when it rose implausibly. The newest reading cannot
    // be told yet: a run that it alone would make misreads stays, and the
    // newest is in doubt instead.
    bool isMisread(std::size_t anchor, std::size_t first, std::size_t end) const
    {
        const double after = m_values[end].value;
        double level = m_values[anchor].value;
        for (std::size_t i = first; i < end; ++i) {
            if (m_values[i].value < level || m_values[i].value <= after)
                return true; // a dip, or out of order: nothing else explains it
            level = m_values[i].value;
        }
        const bool implausible = isImplausibleRise(m_values[anchor], m_values[first]);
        if (end + 1 == m_values.size())
            return implausible;
        const std::optional<std::size_t> dipEnd = misreadRunEnd(m_values, level, end);
        if (!dipEnd)
            return true;
        const std::size_t dip = *dipEnd - end;
        const std::size_t spike = end - first;
        return spike < dip || (spike == dip && implausible);
    }

    const std::vector<MeterReading> &m_values;
    double m_maxPerDay;
};

// The highest day's use of the year before day, from the true readings, a
// gap's days sharing its difference and a new meter's day counting none.
double highestDay(const std::vector<MeterReading> &counted, QDate day)
{
    const QDate yearBefore = day.addDays(-kDaysOfAYear);
    double highest = 0;
    for (std::size_t i = 1; i < counted.size(); ++i) {
        if (counted[i].date < yearBefore || counted[i].value < counted[i - 1].value)
            continue;
        highest = std::max(highest, risePerDay(counted[i - 1], counted[i]));
    }
    return highest;
}

} // namespace

CheckedReadings CheckReadings(const std::vector<MeterReading> &readings, ReadingRules rules)
{
    CheckedReadings result;
    std::vector<MeterReading> values;
    values.reserve(readings.size());
    std::vector<ReadingVerdict> noReadings;
    for (const MeterReading &reading : readings) {
        if (reading.value == 0)
            noReadings.push_back({reading, ReadingKind::NoReading, {}, {}, 0});
        else
            values.push_back(reading);
    }
    result.maxPerDay = rules.maxPerDay.value_or(kLeastDefaultMaxPerDay);
    if (!values.empty()) {
        result.counted.reserve(values.size());
        if (!rules.maxPerDay) {
            // The default comes from the true readings, which need a largest
            // rise to be told: the least one tells them well enough for that.
            CheckedReadings first;
            Classifier(values, kLeastDefaultMaxPerDay).run(first);
            result.maxPerDay =
                std::max(kDefaultRiseFactor * highestDay(first.counted, values.back().date),
                         kLeastDefaultMaxPerDay);
        }
        Classifier(values, result.maxPerDay).run(result);
    }
    result.verdicts.insert(result.verdicts.end(), noReadings.begin(), noReadings.end());
    std::ranges::sort(result.verdicts, {}, [](const ReadingVerdict &v) { return v.reading.date; });
    return result;
}

} // namespace vellmora
