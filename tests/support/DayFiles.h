#pragma once

#include <QByteArray>
#include <QDate>

namespace vellmora::test {

// Realistic day files as a reading device writes them: one line per minute,
// the meter value rising slowly, now and then a line that reports an error.
// Data file lines: "2026-12-15T00:01:00,main,4711.253,0.004,no error".
// Message log lines: "2026-12-15T00:01:00 Meter Value: 4711.253 Error: no error".
struct DayFileShape
{
    double startValue = 4711.0; // the value at the day's first minute
    double perMinute = 0.004;   // the rise per minute
    int lines = 1440;           // one per minute of the day
    int errorEvery = 97;        // every n-th line reports an error; 0: none
};

QByteArray dataFile(QDate day, const DayFileShape &shape = {});
QByteArray messageLog(QDate day, const DayFileShape &shape = {});

// The value that the last "no error" line of a day file with this shape holds.
double lastValue(const DayFileShape &shape);

} // namespace vellmora::test
