#pragma once

#include "ConsumptionSeries.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QTimeZone>
#include <vector>

namespace vellmora {

// One hourly row of a long-term statistic: the meter at the end of day.
struct StatisticRow
{
    QDate day;
    QDateTime start; // 23:00 of day in Home Assistant's zone
    double state = 0;
    double sum = 0;

    friend bool operator==(const StatisticRow &, const StatisticRow &) = default;
};

// A statistic as Home Assistant's recorder keeps it, with its rows oldest
// first.
struct Statistic
{
    QString id;   // "vellmora:gas_meter"
    QString name; // shown in Home Assistant
    QString unit;
    QString unitClass; // empty: none, as for money
    std::vector<StatisticRow> rows;
};

// What Home Assistant's Energy dashboard is to show of a history. It counts
// a day's bar as the difference of `sum` between the day's last row and the
// last row before it, days taken in its own time zone; so each day gets one
// row at 23:00 there, holding the meter at the day's end, and the bars are
// the chart's days to the litre whatever zone this computer is in.
class HomeAssistantStatistics
{
public:
    // The recorder's rule for an external statistic, "source:object_id" of
    // lowercase letters, digits and "_", neither part starting or ending
    // with "_" nor holding "__", room left for the "_energy" and "_cost"
    // that go with it. Empty when id is such a statistic, else why not.
    static QString statisticIdProblem(QStringView id);

    // Whether a server of haVersion ("2025.11.0", "2026.1.0b2") takes
    // `mean_type` and `unit_class`; those before 2025.11 refuse them and
    // want `has_mean`.
    static bool hasMeanType(QStringView haVersion);

    // The statistics for series: id in m³, and with tariffs id_energy in kWh
    // and id_cost in currency. A row per day from the first true reading's
    // to the newest's; `state` the day's true reading, or in a gap the
    // reading the chart's even share gives (the energy and cost carry their
    // sum as state); `sum` the use since the first row, which has 0. Days
    // without a tariff add no energy or cost. None without a reading.
    static std::vector<Statistic> of(const ConsumptionSeries &series, const QTimeZone &zone,
                                     const QString &id, const QString &currency);

    // The import's metadata in the form a server with or without mean types
    // takes.
    static QJsonObject metadata(const Statistic &statistic, bool meanType);
    // {"start":"2026-03-01T23:00:00+01:00","state":4321.12,"sum":0}
    static QJsonObject row(const StatisticRow &row);
};

} // namespace vellmora
