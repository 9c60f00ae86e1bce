#pragma once

#include "MeterReadings.h"

#include <optional>
#include <vector>

namespace vellmora {

// What the settings say of the readings:
//
//   [READINGS]
//   MaxPerDay=40
//
// The largest rise in m³ per day that a newest reading may show before it is
// held in doubt; 0 checks no rise. None: kDefaultRiseFactor times a high
// day of the year before the newest reading (one of its highest days,
// leaving out a rise that a later fall takes back), at least
// kLeastDefaultMaxPerDay, so a short history is not held in doubt for a cold
// day, and at most kMostDefaultMaxPerDay, far above any home's use.
struct ReadingRules
{
    std::optional<double> maxPerDay;

    friend bool operator==(const ReadingRules &, const ReadingRules &) = default;
};

inline constexpr double kDefaultRiseFactor = 3;
inline constexpr double kLeastDefaultMaxPerDay = 20;
inline constexpr double kMostDefaultMaxPerDay = 200;
// A misread digit can stand for a few days before the device reads right
// again; a longer run is the meter's own course.
inline constexpr int kLongestMisreadRun = 3;

enum class ReadingKind
{
    // 0: the run's line for a day whose file held no value.
    NoReading,
    // Outside the range of the true readings before and after it, which are
    // in order: a dip that comes back, a spike that falls back. The first
    // reading, with none before it: not leading up to the two after it.
    Misread,
    // A fall that stays: counted, with no use on its day.
    NewMeter,
    // The newest reading, lower than the one before or higher by more than
    // the largest plausible rise: undecided until a later reading decides.
    InDoubt,
    // A rise beyond the largest plausible one that the readings after go on
    // from: no meter makes it, the device was set to a new count. Counted,
    // with no use on its day, like a new meter.
    NewCount,
};

// A line that counts, but with no use on its day.
inline bool StartsAnew(ReadingKind kind)
{
    return kind == ReadingKind::NewMeter || kind == ReadingKind::NewCount;
}

// Why one value line counts otherwise than as it stands.
struct ReadingVerdict
{
    MeterReading reading;
    ReadingKind kind = ReadingKind::NoReading;
    // The true readings the verdict is drawn from: before for every kind but
    // no reading, after for a misread.
    std::optional<MeterReading> before;
    std::optional<MeterReading> after;
    double maxPerDay = 0; // the largest plausible rise per day, for a newest reading held too high

    friend bool operator==(const ReadingVerdict &, const ReadingVerdict &) = default;
};

struct CheckedReadings
{
    // The true readings, new meters included, oldest first: what counts.
    std::vector<MeterReading> counted;
    // Every line that is not counted, and every new meter and new count,
    // oldest first.
    std::vector<ReadingVerdict> verdicts;
    // The largest plausible rise per day that the check used; 0: none.
    double maxPerDay = 0;
};

// Tells the history's true readings from the lines that only look like
// readings. Nothing it decides changes the history: a later reading, or a
// line corrected by hand, may decide otherwise on the next check.
//   const CheckedReadings checked = CheckReadings(ReadMeterReadingsFile(path), rules);
// readings: oldest first, one per date, as ReadMeterReadings gives them.
CheckedReadings CheckReadings(const std::vector<MeterReading> &readings, ReadingRules rules = {});

} // namespace vellmora
