#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

namespace vellmora {

// One day's meter reading, as a value line of the history holds it.
struct MeterReading
{
    QDate date;
    double value = 0; // m³

    friend bool operator==(const MeterReading &, const MeterReading &) = default;
};

// text as a date when it is exactly "yyyy-mm-dd", a day of the Gregorian
// calendar; an invalid date otherwise.
QDate ParseIsoDate(QStringView text);

// The day a history line belongs to: the date before its first ";", or an
// invalid date for the header, a note or an empty line.
QDate LineDate(QStringView line);

// The readings of the history's value lines, oldest first. A line counts when
// it is exactly a "yyyy-mm-dd" date of the Gregorian calendar, ";" and a
// number with "." or "," as decimal separator, whatever the locale of the run
// that wrote it; a number with both is none. The header, notes and empty
// lines are passed over.
// Of two lines with the same date the later one counts, as the later line is
// the correction.
std::vector<MeterReading> ReadMeterReadings(const QStringList &lines);

// The same for the history file at path, read as the run reads it. Raises the
// line reader's EInOutError when the file cannot be read or does not exist.
std::vector<MeterReading> ReadMeterReadingsFile(const QString &path);

// The readings of the history file and of its archive (HistoryArchive) as
// one: of a day in both, the history's line counts. Without an archive file,
// the history's alone. Raises the line reader's EInOutError.
std::vector<MeterReading> ReadWholeHistory(const QString &historyFile);

} // namespace vellmora
