#pragma once

#include "ConsumptionSeries.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTimeZone>
#include <vector>

namespace vellmora {

// One day of the history as a line of InfluxDB's line protocol, without the
// line end:
//   gas,meter=gasmeter reading=4711.25,consumption=2.5,energy=27.08,cost=3.58 1774738800
struct LinePoint
{
    QDate date;
    QByteArray line;

    // The line without its series key: fields and time.
    QByteArrayView fieldsAndTime(qsizetype keyLength) const
    {
        return QByteArrayView(line).sliced(keyLength + 1);
    }

    friend bool operator==(const LinePoint &, const LinePoint &) = default;
};

// Daily points spread over years: InfluxDB 1.x with its default retention
// policy makes a shard for every week a write touches, some 1.3 s per 1,000
// days here, so a larger write of a backfill would not stay within a
// request's time limit on a small server. A 20-year history goes in eight
// requests.
inline constexpr std::size_t kMaxLinesPerBatch = 1000;

// "measurement,meter=<meter>", escaped: the series every point belongs to,
// which begins each line.
QByteArray lineProtocolKey(const QString &measurement, const QString &meter);

// One point for every true reading of series from the day after after on (every
// reading when after is null), oldest first. The point's time is the start of
// its date in zone, in seconds. Its fields are floats: reading, then the
// day's consumption as the chart counts it, and the day's energy and cost
// where a tariff covers the day; a field that is unknown is left out rather
// than sent as 0, so the first reading has only its reading.
std::vector<LinePoint> lineProtocolPoints(const ConsumptionSeries &series,
                                          const QString &measurement, const QString &meter,
                                          const QTimeZone &zone, QDate after = {});

// The points' lines, each ended by "\n", in bodies of at most maxLines lines.
std::vector<QByteArray> lineProtocolBatches(const std::vector<LinePoint> &points,
                                            std::size_t maxLines = kMaxLinesPerBatch);

// The protocol's escapes: a measurement's commas and spaces, and a tag key's,
// tag value's or field key's commas, equals signs and spaces get a backslash;
// a backslash is written as two, the form that InfluxDB 2.x and
// VictoriaMetrics read back as one and that InfluxDB 1.x reads without
// losing the line.
QString escapeMeasurement(QStringView name);
QString escapeKey(QStringView keyOrTagValue);

// value with "." and the fewest digits that read back as the same double,
// never in the locale's form: "4711.25", "0.1", "12".
QByteArray lineProtocolFloat(double value);

} // namespace vellmora
