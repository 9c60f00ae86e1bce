#include "ReadingCheck.h"

#include <algorithm>
#include <functional>

namespace vellmora {

namespace {

constexpr qint64 kDaysOfAYear = 365;
// A week of a year's days lies above the high day.
constexpr double kHighDayShare = 0.02;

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
    // newCounts: an implausible rise that stays starts anew; without, it is
    // use, as it must be while the largest plausible rise is still a guess.
    Classifier(const std::vector<MeterReading> &values, double maxPerDay, bool newCounts)
        : m_values(values), m_maxPerDay(maxPerDay), m_newCounts(newCounts)
    {}

    // Each reading is judged against the last true one, and a fall or a rise
    // is decided by the readings after it; only the newest has none.
    void run(CheckedReadings &result) const
    {
        std::size_t anchor = 0;
        if (firstIsMisread()) {
            result.verdicts.push_back(
                {m_values[0], ReadingKind::Misread, std::nullopt, m_values[1], 0});
            anchor = 1;
        }
        result.counted.push_back(m_values[anchor]);
        std::size_t next = anchor + 1;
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
            else if (m_newCounts && isImplausibleRise(m_values[anchor], m_values[next]))
                result.verdicts.push_back(
                    {m_values[next], ReadingKind::NewCount, m_values[anchor], {}, m_maxPerDay});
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
    // The first reading has none before it: it is a misread when the two
    // after it are in order and none of the readings that a run of misreads
    // could span after it follows from it.
    bool firstIsMisread() const
    {
        if (m_values.size() < 3 || m_values[2].value < m_values[1].value ||
            isImplausibleRise(m_values[1], m_values[2]))
            return false;
        const MeterReading &first = m_values[0];
        const std::size_t end = std::min(m_values.size(), std::size_t{kLongestMisreadRun} + 2);
        return std::none_of(m_values.begin() + 1,
                            m_values.begin() + static_cast<std::ptrdiff_t>(end),
                            [&](const MeterReading &r) {
                                return r.value >= first.value && !isImplausibleRise(first, r);
                            });
    }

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
    bool m_newCounts;
};

// A high day's use in the year before day, from the true readings, a gap's
// days sharing its difference and a new meter's day counting none. The
// default must hold against the very faults it is there to find: a rise that
// a later fall takes back to where it rose from is a misread that lasted
// longer than a run, not use, and one odd day among the rest is not a high
// day either, so it is the day at kHighDayShare from the top.
double highDay(const std::vector<MeterReading> &counted, QDate day)
{
    // Where the first fall after each reading lands.
    std::vector<std::optional<double>> landing(counted.size());
    std::optional<double> fall;
    for (std::size_t i = counted.size(); i-- > 0;) {
        landing[i] = fall;
        if (i > 0 && counted[i].value < counted[i - 1].value)
            fall = counted[i].value;
    }
    const QDate yearBefore = day.addDays(-kDaysOfAYear);
    std::vector<double> days;
    for (std::size_t i = 1; i < counted.size(); ++i) {
        if (counted[i].date < yearBefore || counted[i].value < counted[i - 1].value)
            continue;
        const bool undone = landing[i] && *landing[i] >= counted[i - 1].value &&
                            *landing[i] < counted[i].value;
        if (!undone)
            days.push_back(risePerDay(counted[i - 1], counted[i]));
    }
    if (days.empty())
        return 0;
    const auto high = days.begin() + static_cast<std::ptrdiff_t>(
                                         static_cast<double>(days.size()) * kHighDayShare);
    std::nth_element(days.begin(), high, days.end(), std::greater<>());
    return *high;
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
            Classifier(values, kLeastDefaultMaxPerDay, false).run(first);
            result.maxPerDay =
                std::clamp(kDefaultRiseFactor * highDay(first.counted, values.back().date),
                           kLeastDefaultMaxPerDay, kMostDefaultMaxPerDay);
        }
        Classifier(values, result.maxPerDay, true).run(result);
    }
    result.verdicts.insert(result.verdicts.end(), noReadings.begin(), noReadings.end());
    std::ranges::sort(result.verdicts, {}, [](const ReadingVerdict &v) { return v.reading.date; });
    return result;
}

} // namespace vellmora
