/*
 * Derives a day's gas use from its date alone and sums the uses from a fixed start day into a
 * meter value. Nothing is stored, so separate programs get the same values for the same day.
 */
#include "DemoMeter.h"

#include <cmath>
#include <numbers>

namespace vellmora::demo {

namespace {

const QDate kStart(2020, 1, 1);
constexpr double kStartValue = 4711.0;

// A fixed hash of the day, from 0 to 1.
double noise(QDate day)
{
    auto x = static_cast<quint64>(day.toJulianDay()) * 0x9E3779B97F4A7C15ull;
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    return static_cast<double>(x % 10'000) / 10'000.0;
}

} // namespace

double dailyUse(QDate day)
{
    // The outside temperature, coldest in mid-January.
    const double season = std::cos(2 * std::numbers::pi * (day.dayOfYear() - 15) / 365.25);
    const double outside = 10.0 - 9.0 * season;
    // Mid-January has 1 degree outside, giving 14 * 0.85 = 11.9; from 15 degrees up heating is 0.
    const double heating = std::max(0.0, 15.0 - outside) * 0.85;
    const double weekend = day.dayOfWeek() >= 6 ? 1.1 : 1.0;
    return (1.2 + heating) * weekend * (0.85 + 0.3 * noise(day));
}

double meterValue(QDate day)
{
    double value = kStartValue;
    for (QDate d = kStart.addDays(1); d <= day; d = d.addDays(1))
        value += dailyUse(d);
    for (QDate d = kStart; d > day; d = d.addDays(-1))
        value -= dailyUse(d);
    return value;
}

} // namespace vellmora::demo
