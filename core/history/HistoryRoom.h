#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace vellmora {

// How much more the history file can take before a run can no longer load
// and extend it (ValueHistory::Capacity), and when, at the pace its lines
// have been coming, that will be: so that the user hears of it a year, a
// month and a week ahead instead of meeting a failing run.
class HistoryRoom
{
public:
    enum class Warning
    {
        None,
        Year,  // full within a year
        Month, // within 30 days
        Week,  // within 7 days, or full already
    };

    // lines: the history file's lines as a run loads them.
    explicit HistoryRoom(const QStringList &lines);

    // The room of the history file; none when it is missing or cannot be
    // read: a run says why then.
    static std::optional<HistoryRoom> read(const QString &historyFile);

    // Characters as the history counts them, one more per line end.
    qsizetype used() const { return m_used; }
    // Negative when the file is over the capacity already.
    qsizetype left() const;
    // Characters a day at the pace of the last year's lines (of all lines
    // when the history is younger); 0 without a dated line.
    double perDay() const { return m_perDay; }
    // The first day whose line will not fit, at that pace; none without one.
    std::optional<QDate> fullOn() const;
    Warning warning(QDate today) const;
    // Whether days more lines at that pace still fit.
    bool canTake(qint64 days) const;

private:
    qsizetype m_used = 0;
    double m_perDay = 0;
    QDate m_newest;
};

} // namespace vellmora
