#include "MeterReadings.h"

#include "HistoryArchive.h"
#include "HistoryFile.h"
#include "NumberConversion.h"

#include <QFileInfo>
#include <algorithm>
#include <optional>

namespace vellmora {

namespace {

// The number of a run of ASCII digits; -1 when any character is no digit.
int digitsValue(QStringView digits)
{
    int value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// A history mixes "4711,25" from runs in a decimal-comma locale with
// "4711.25" from runs without one (a timer job), so a value takes either
// separator. Nothing is ever written with thousands separators: a value with
// both is no value rather than a guess, as the conversion with the one takes
// no other.
std::optional<long double> valueOf(QStringView text)
{
    constexpr FormatSettings comma{u','};
    constexpr FormatSettings point{u'.'};
    return TryStrToFloat(text, text.contains(u',') ? comma : point);
}

std::optional<MeterReading> readingOf(QStringView line)
{
    const qsizetype separator = line.indexOf(u';');
    if (separator < 0)
        return std::nullopt;
    const QDate date = ParseIsoDate(line.first(separator));
    if (!date.isValid())
        return std::nullopt;
    const std::optional<long double> value = valueOf(line.sliced(separator + 1));
    if (!value)
        return std::nullopt;
    return MeterReading{date, static_cast<double>(*value)};
}

class ReadingCollector
{
public:
    void add(QStringView line)
    {
        if (std::optional<MeterReading> reading = readingOf(line))
            m_readings.push_back(*reading);
    }

    std::vector<MeterReading> take()
    {
        // Stable, so that among equal dates the file's order stays and the
        // last line can win.
        std::stable_sort(m_readings.begin(), m_readings.end(),
                         [](const MeterReading &a, const MeterReading &b) { return a.date < b.date; });
        std::vector<MeterReading> unique;
        unique.reserve(m_readings.size());
        for (const MeterReading &reading : m_readings) {
            if (!unique.empty() && unique.back().date == reading.date)
                unique.back() = reading;
            else
                unique.push_back(reading);
        }
        return unique;
    }

private:
    std::vector<MeterReading> m_readings;
};

} // namespace

QDate ParseIsoDate(QStringView text)
{
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-')
        return {};
    const int year = digitsValue(text.sliced(0, 4));
    const int month = digitsValue(text.sliced(5, 2));
    const int day = digitsValue(text.sliced(8, 2));
    if (year < 0 || month < 0 || day < 0)
        return {};
    return QDate(year, month, day); // invalid for a day that does not exist
}

QDate LineDate(QStringView line)
{
    const qsizetype separator = line.indexOf(u';');
    return separator < 0 ? QDate() : ParseIsoDate(line.first(separator));
}

std::vector<MeterReading> ReadMeterReadings(const QStringList &lines)
{
    ReadingCollector collector;
    for (const QString &line : lines)
        collector.add(line);
    return collector.take();
}

std::vector<MeterReading> ReadMeterReadingsFile(const QString &path)
{
    ReadingCollector collector;
    ReadHistoryLines(path, [&collector](const QString &line) { collector.add(line); });
    return collector.take();
}

} // namespace vellmora

namespace vellmora {

std::vector<MeterReading> ReadWholeHistory(const QString &historyFile)
{
    // The history first: an archiving in between writes the archive before
    // the history, so a history read without the moved years is always
    // followed by an archive that has them.
    std::vector<MeterReading> kept = ReadMeterReadingsFile(historyFile);
    const QString archiveFile = HistoryArchive::archivePathOf(historyFile);
    if (!QFileInfo::exists(archiveFile))
        return kept;
    const std::vector<MeterReading> archived = ReadMeterReadingsFile(archiveFile);
    std::vector<MeterReading> whole;
    whole.reserve(archived.size() + kept.size());
    auto next = kept.begin();
    for (const MeterReading &reading : archived) {
        for (; next != kept.end() && next->date < reading.date; ++next)
            whole.push_back(*next);
        if (next == kept.end() || next->date != reading.date)
            whole.push_back(reading);
    }
    whole.insert(whole.end(), next, kept.end());
    return whole;
}

} // namespace vellmora
