/*
 * Turns a consumption history into running totals with one row per day, and shapes those rows and
 * their metadata as JSON for Home Assistant's long-term statistics. The totals build on each
 * other, so a change to one day's use moves the sums of the days after it. Splitting an id at its
 * colon is done without a further check, so an id has to pass statisticIdProblem before it is used
 * here. hasMeanType settles which of the two metadata forms a server gets.
 */
#include "HomeAssistantStatistics.h"

#include <QTime>
#include <cmath>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// The recorder keeps statistic ids of up to 255 characters.
constexpr qsizetype kMaxIdLength = 255;
// At 7 characters it outweighs "_cost", so an id may itself have up to 248 characters. A longer
// suffix added to the statistics must replace it here.
constexpr QStringView kLongestSuffix = u"_energy";

// Sums over decades of days gather rounding noise; a micro unit is far below
// a litre, a watt-hour or a cent.
double rounded(double value)
{
    // Turns 0.30000000000000004 into 0.3. It is applied to the values put into rows and not to the
    // running totals, so rounding errors do not add up.
    return std::round(value * 1e6) / 1e6;
}

// Returns the first problem found, or an empty string for a valid part.
QString partProblem(QStringView part, QStringView what)
{
    if (part.isEmpty())
        return u"its %1 is empty"_s.arg(what);
    for (const QChar c : part) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_'))
            return u"its %1 holds '%2'; only lowercase letters, digits and '_' may stand there"_s
                .arg(what, c);
    }
    if (part.startsWith(u'_') || part.endsWith(u'_'))
        return u"its %1 starts or ends with '_'"_s.arg(what);
    if (part.contains(u"__"))
        return u"its %1 holds '__'"_s.arg(what);
    return {};
}

} // namespace

QString HomeAssistantStatistics::statisticIdProblem(QStringView id)
{
    // Splits at the first colon only: "a:b:c" gives the name "b:c", whose colon partProblem then
    // refuses.
    const qsizetype colon = id.indexOf(u':');
    if (colon < 0)
        return u"it is not 'source:name' such as 'vellmora:gas_meter'"_s;
    if (QString problem = partProblem(id.first(colon), u"source"); !problem.isEmpty())
        return problem;
    if (QString problem = partProblem(id.sliced(colon + 1), u"name"); !problem.isEmpty())
        return problem;
    // Comes last, when every character is known to be ASCII and size() is thus the number of
    // characters.
    if (id.size() + kLongestSuffix.size() > kMaxIdLength)
        return u"it is longer than %1 characters"_s.arg(kMaxIdLength - kLongestSuffix.size());
    return {};
}

bool HomeAssistantStatistics::hasMeanType(QStringView haVersion)
{
    const QList<QStringView> parts = haVersion.split(u'.');
    if (parts.size() < 2)
        return true; // a development build without a version: today's form
    bool yearOk = false;
    const int year = parts[0].toInt(&yearOk);
    // "11b0" and the like: the month is the leading digits.
    qsizetype digits = 0;
    // A part without leading digits leaves an empty text, whose conversion fails and so counts as
    // an unknown version below.
    while (digits < parts[1].size() && parts[1][digits].isDigit())
        ++digits;
    bool monthOk = false;
    const int month = parts[1].first(digits).toInt(&monthOk);
    if (!yearOk || !monthOk)
        return true;
    // Compares numbers because as text "9" would sort after "11": 2025.9 gives false, 2025.11 and
    // 2026.1 give true.
    return year > 2025 || (year == 2025 && month >= 11);
}

std::vector<Statistic> HomeAssistantStatistics::of(const ConsumptionSeries &series,
                                                   const QTimeZone &zone, const QString &id,
                                                   const QString &currency)
{
    const std::vector<MeterReading> &readings = series.readings();
    if (readings.empty())
        return {};
    const QString object = id.sliced(id.indexOf(u':') + 1);
    Statistic volume{id, u"Vellmora "_s + object, u"m³"_s, u"volume"_s, {}};
    Statistic energy{
        id + u"_energy"_s, u"Vellmora %1 energy"_s.arg(object), u"kWh"_s, u"energy"_s, {}};
    Statistic cost{id + u"_cost"_s, u"Vellmora %1 cost"_s.arg(object), currency, {}, {}};

    const QDate first = readings.front().date;
    const QDate last = readings.back().date;
    // The first day has its reading as state and 0 as sum. Readings of 100 on day 1 and 106 on day
    // 4, shared evenly, give the states 100, 102, 104, 106 and the sums 0, 2, 4, 6.
    double state = readings.front().value;
    double sum = 0;
    double kilowattHours = 0;
    double money = 0;
    auto reading = readings.begin();
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        if (day != first) {
            const DayConsumption *use = series.day(day);
            // Moves only forwards, as days and readings both ascend, so the whole walk passes over
            // the readings once.
            while (reading != readings.end() && reading->date < day)
                ++reading;
            // A true reading replaces the state added up so far, so errors from the daily shares
            // end there.
            if (reading != readings.end() && reading->date == day)
                state = reading->value;
            else if (use)
                state += use->amount;
            if (use) {
                sum += use->amount;
                // A day without a tariff still gets its row below, repeating the totals reached so
                // far.
                if (use->energy) {
                    kilowattHours += use->energy->kilowattHours;
                    money += use->energy->cost;
                }
            }
        }
        const QDateTime start(day, QTime(23, 0), zone);
        volume.rows.push_back({day, start, rounded(state), rounded(sum)});
        energy.rows.push_back({day, start, rounded(kilowattHours), rounded(kilowattHours)});
        cost.rows.push_back({day, start, rounded(money), rounded(money)});
    }
    if (!series.hasTariffs())
        return {std::move(volume)};
    return {std::move(volume), std::move(energy), std::move(cost)};
}

QJsonObject HomeAssistantStatistics::metadata(const Statistic &statistic, bool meanType)
{
    QJsonObject metadata{
        {u"statistic_id"_s, statistic.id},
        {u"source"_s, statistic.id.first(statistic.id.indexOf(u':'))},
        {u"name"_s, statistic.name},
        {u"unit_of_measurement"_s, statistic.unit},
        {u"has_sum"_s, true},
    };
    if (meanType) {
        metadata.insert(u"mean_type"_s, 0);
        // An empty class, as the cost has, is sent as an explicit null and not left out.
        metadata.insert(u"unit_class"_s, statistic.unitClass.isEmpty()
                                             ? QJsonValue(QJsonValue::Null)
                                             : QJsonValue(statistic.unitClass));
    } else {
        metadata.insert(u"has_mean"_s, false);
    }
    return metadata;
}

QJsonObject HomeAssistantStatistics::row(const StatisticRow &row)
{
    return {{u"start"_s, row.start.toString(Qt::ISODate)},
            {u"state"_s, row.state},
            {u"sum"_s, row.sum}};
}

} // namespace vellmora
