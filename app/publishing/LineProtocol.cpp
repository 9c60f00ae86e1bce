#include "LineProtocol.h"

#include <QLocale>
#include <algorithm>

namespace vellmora {

namespace {

QString escaped(QStringView text, QStringView specials)
{
    QString result;
    result.reserve(text.size() + 4);
    for (const QChar c : text) {
        if (c == u'\\' || specials.contains(c))
            result += u'\\';
        result += c;
    }
    return result;
}

void addField(QByteArray &line, bool &first, QStringView key, double value)
{
    line += first ? ' ' : ',';
    first = false;
    line += escapeKey(key).toUtf8();
    line += '=';
    line += lineProtocolFloat(value);
}

} // namespace

QString escapeMeasurement(QStringView name)
{
    return escaped(name, u", ");
}

QString escapeKey(QStringView keyOrTagValue)
{
    return escaped(keyOrTagValue, u",= ");
}

QByteArray lineProtocolFloat(double value)
{
    // QByteArray::number ignores QLocale::setDefault. The fixed form keeps
    // the lines as a person reads a meter, also in the dry run.
    return QByteArray::number(value, 'f', QLocale::FloatingPointShortest);
}

QByteArray lineProtocolKey(const QString &measurement, const QString &meter)
{
    return escapeMeasurement(measurement).toUtf8() + ',' + escapeKey(u"meter").toUtf8() + '=' +
           escapeKey(meter).toUtf8();
}

std::vector<LinePoint> lineProtocolPoints(const ConsumptionSeries &series,
                                          const QString &measurement, const QString &meter,
                                          const QTimeZone &zone, QDate after)
{
    const QByteArray key = lineProtocolKey(measurement, meter);

    // A point for each day with a true reading of its own: a day in a gap has no
    // reading to send, and a reading made up for it would be a measurement
    // that nobody made. Its consumption is the day's share as the chart
    // counts it, so the day after a gap carries one share, not the whole
    // gap; the gap's other shares stay in the readings' difference.
    std::vector<LinePoint> points;
    points.reserve(series.readings().size());
    for (const MeterReading &reading : series.readings()) {
        if (after.isValid() && reading.date <= after)
            continue;
        LinePoint point;
        point.date = reading.date;
        point.line = key;
        bool first = true;
        addField(point.line, first, u"reading", reading.value);
        if (const DayConsumption *day = series.day(reading.date)) {
            addField(point.line, first, u"consumption", day->amount);
            if (day->energy) {
                addField(point.line, first, u"energy", day->energy->kilowattHours);
                addField(point.line, first, u"cost", day->energy->cost);
            }
        }
        point.line += ' ';
        point.line += QByteArray::number(reading.date.startOfDay(zone).toSecsSinceEpoch());
        points.push_back(std::move(point));
    }
    return points;
}

std::vector<QByteArray> lineProtocolBatches(const std::vector<LinePoint> &points,
                                            std::size_t maxLines)
{
    std::vector<QByteArray> batches;
    maxLines = std::max<std::size_t>(maxLines, 1);
    for (std::size_t begin = 0; begin < points.size(); begin += maxLines) {
        const std::size_t end = std::min(points.size(), begin + maxLines);
        QByteArray batch;
        for (std::size_t i = begin; i < end; ++i) {
            batch += points[i].line;
            batch += '\n';
        }
        batches.push_back(std::move(batch));
    }
    return batches;
}

} // namespace vellmora
