/*
 * Builds the text of a day's data file or message log from a DayFileShape, one line per minute
 * index. Both public builders pass a line writer to dayFile, which calls it with the indexes from
 * 0 up. The value and the error flag depend on the shape and the index alone, so lastValue can
 * work out a file's expected last reading without parsing the file.
 */
#include "DayFiles.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace vellmora::test {

namespace {

bool isErrorLine(const DayFileShape &shape, int index)
{
    // The error falls on the last line of each group: with errorEvery 97, on indexes 96, 193 and
    // so on. The test for > 0 comes first, as a remainder by 0 is undefined.
    return shape.errorEvery > 0 && index % shape.errorEvery == shape.errorEvery - 1;
}

double valueAt(const DayFileShape &shape, int index)
{
    // Three decimals, as the device prints them.
    return std::round((shape.startValue + shape.perMinute * index) * 1000.0) / 1000.0;
}

// Locale-independent: the C library's printf follows the user's locale.
void appendFixed3(QByteArray &out, double value)
{
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    out.append(buffer, result.ptr - buffer);
}

void appendTimestamp(QByteArray &out, QDate day, int minute)
{
    out += day.toString(Qt::ISODate).toLatin1();
    char buffer[16];
    // The hour wraps after 1440 minutes while the date stays: index 1441 gives 00:01 of the same
    // day.
    std::snprintf(buffer, sizeof buffer, "T%02d:%02d:00", (minute / 60) % 24, minute % 60);
    out += buffer;
}

template <typename LineWriter> QByteArray dayFile(const DayFileShape &shape, LineWriter writeLine)
{
    QByteArray out;
    // 64 bytes a line is only an estimate that spares reallocations; a longer line still fits.
    out.reserve(shape.lines * 64);
    for (int i = 0; i < shape.lines; ++i)
        writeLine(out, i);
    return out;
}

} // namespace

QByteArray dataFile(QDate day, const DayFileShape &shape)
{
    return dayFile(shape, [&](QByteArray &out, int i) {
        appendTimestamp(out, day, i);
        out += ",main,";
        appendFixed3(out, valueAt(shape, i));
        out += ',';
        appendFixed3(out, shape.perMinute);
        out += isErrorLine(shape, i) ? ",E91 sensor timeout\r\n" : ",no error\r\n";
    });
}

QByteArray messageLog(QDate day, const DayFileShape &shape)
{
    return dayFile(shape, [&](QByteArray &out, int i) {
        appendTimestamp(out, day, i);
        out += " Meter Value: ";
        appendFixed3(out, valueAt(shape, i));
        out += isErrorLine(shape, i) ? " Error: E91 sensor timeout\r\n" : " Error: no error\r\n";
    });
}

double lastValue(const DayFileShape &shape)
{
    // Steps back over error lines, but not past index 0. With the default shape the last index is
    // 1439, and 1439 % 97 is 81, so it is no error line and the result is 4711 + 0.004 * 1439 =
    // 4716.756.
    int last = shape.lines - 1;
    while (last > 0 && isErrorLine(shape, last))
        --last;
    return valueAt(shape, last);
}

} // namespace vellmora::test
