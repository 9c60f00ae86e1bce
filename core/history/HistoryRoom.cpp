/*
 * Estimates when a history will outgrow ValueHistory::Capacity. The constructor measures the lines
 * once and keeps the used size, the newest date and the pace per day; fullOn(), warning() and
 * canTake() only calculate from these. The forecast starts at the newest dated line, not at today.
 */
#include "HistoryRoom.h"

#include "HistoryFile.h"
#include "MeterReadings.h"
#include "ValueHistory.h"

#include <QFileInfo>
#include <cmath>
#include <vector>

namespace vellmora {

namespace {

constexpr qint64 kPaceDays = 365;
constexpr qint64 kMonthDays = 30;
constexpr qint64 kWeekDays = 7;

struct DatedLine
{
    QDate date;
    qsizetype size = 0;
};

} // namespace

HistoryRoom::HistoryRoom(const QStringList &lines)
{
    std::vector<DatedLine> dated;
    for (const QString &line : lines) {
        m_used += line.size() + 1;
        const QDate date = LineDate(line);
        if (!date.isValid())
            continue;
        dated.push_back({date, line.size() + 1});
        if (!m_newest.isValid() || date > m_newest)
            m_newest = date;
    }
    if (dated.empty())
        return;
    // Both ends count: a newest day of 2023-12-31 gives 2023-01-01, a span of 365 days.
    const QDate since = m_newest.addDays(1 - kPaceDays);
    QDate first = m_newest;
    qsizetype recent = 0;
    for (const DatedLine &line : dated) {
        if (line.date < since)
            continue;
        recent += line.size;
        if (line.date < first)
            first = line.date;
    }
    // Divides by calendar days, at least 1, so gaps lower the pace: 190 characters over 20 days
    // make 9.5 a day.
    m_perDay = static_cast<double>(recent) / static_cast<double>(first.daysTo(m_newest) + 1);
}

std::optional<HistoryRoom> HistoryRoom::read(const QString &historyFile)
{
    if (!QFileInfo::exists(historyFile))
        return std::nullopt;
    QStringList lines;
    try {
        ReadHistoryLines(historyFile, [&lines](const QString &line) { lines.append(line); });
    } catch (const std::exception &) {
        return std::nullopt;
    }
    return HistoryRoom(lines);
}

qsizetype HistoryRoom::left() const
{
    return ValueHistory::Capacity - m_used;
}

std::optional<QDate> HistoryRoom::fullOn() const
{
    if (m_perDay <= 0)
        return std::nullopt;
    // Over capacity, the division below would round down to a negative count and could name a day
    // before the newest line.
    if (left() < 0)
        return m_newest.addDays(1);
    // With 100 characters left at 19 a day, 5 more days fit and the sixth is the full one.
    const auto days = static_cast<qint64>(std::floor(static_cast<double>(left()) / m_perDay));
    return m_newest.addDays(days + 1);
}

HistoryRoom::Warning HistoryRoom::warning(QDate today) const
{
    const std::optional<QDate> full = fullOn();
    if (!full)
        return Warning::None;
    const qint64 days = today.daysTo(*full);
    // A full day already past gives a negative count and lands here too; the narrowest limit has
    // to be tested first.
    if (days <= kWeekDays)
        return Warning::Week;
    if (days <= kMonthDays)
        return Warning::Month;
    if (days <= kPaceDays)
        return Warning::Year;
    return Warning::None;
}

bool HistoryRoom::canTake(qint64 days) const
{
    return static_cast<double>(left()) >= m_perDay * static_cast<double>(days);
}

} // namespace vellmora
