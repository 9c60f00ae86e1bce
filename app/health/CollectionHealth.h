#pragma once

#include "CollectionStatus.h"
#include "HistoryRoom.h"

#include <QDate>
#include <QString>
#include <optional>

namespace vellmora {

class Clock;

// Whether the background collection of a history works, judged from its
// status file, the history itself and the settings: one rule for the desktop
// notice, the console, the window and Home Assistant. A run that found the
// device silent succeeds all the same, so the rule looks at the history's
// newest day, not only at the runs' exit codes.
class CollectionHealth
{
public:
    // The history's newest day may be this many days old; a day more is bad.
    static constexpr qint64 kMaxAgeDays = 2;
    // Bad from this many failed runs, or publishings, in a row.
    static constexpr int kMaxFailuresInRow = 2;
    // Bad when a missing day falls out of reach within this many days.
    static constexpr qint64 kReachWarningDays = 7;

    // The oldest day after the history's newest that a run can still collect.
    struct Reach
    {
        QDate firstMissing;
        QDate outOfReach; // the first day whose run no longer asks for firstMissing
        qint64 daysLeft = 0;
    };

    // How near the next lost day is: a notice when a week is left, another
    // when a day is.
    enum class Urgency
    {
        None,
        Week,
        Day,
    };

    // status: none before the first background run, which leaves nothing to
    // judge. newestDay: the history's newest day; an invalid date for a
    // history without a day; none when the history could not be read.
    // dayCount: the days a run looks back, none when the setting is no number.
    CollectionHealth(std::optional<CollectionStatus> status, std::optional<QDate> newestDay,
                     std::optional<qint32> dayCount, QString deviceUrl, QDate today);

    // The health of historyFile as its status file and the history tell it,
    // with the settings as typed (CountLogfiles, URL).
    static CollectionHealth read(const QString &historyFile, const QString &countLogfiles,
                                 const QString &deviceUrl, const Clock &clock);

    // The newest date that stands at the start of a "date;value" line of the
    // history, whatever its value: a run skips every day whose date is there.
    // An invalid date when no line has one, or the file is missing; none when
    // the file cannot be read.
    static std::optional<QDate> newestDayOf(const QString &historyFile);

    const std::optional<CollectionStatus> &status() const { return m_status; }
    std::optional<QDate> newestDay() const { return m_newestDay; }
    std::optional<Reach> reach() const { return m_reach; }
    Urgency urgency() const;

    bool collectionBad() const;
    bool publishingBad() const;
    bool isBad() const { return collectionBad() || publishingBad() || roomShort(); }

    // The history file's room (HistoryRoom::read); none leaves it unjudged.
    // It counts with or without background runs: the window's runs fill
    // the history as well.
    void setHistoryRoom(const std::optional<HistoryRoom> &room);
    HistoryRoom::Warning roomWarning() const { return m_roomWarning; }
    bool roomShort() const { return m_roomWarning != HistoryRoom::Warning::None; }
    // When the history will be full and what to do; empty while it has room.
    QString roomText() const;

    // What is wrong and what to do, with the dates; empty when all is well.
    QString text() const;
    // What stays the same while one trouble lasts, for telling a new trouble
    // from one the user was told of: no counts, no dates of today. Empty
    // when all is well.
    QString trouble() const;

private:
    enum class Cause
    {
        RunFailed,
        NoDayLookedAt,
        DeviceSilent,
        NoFile,
        NothingNew,
    };

    bool historyStale() const;
    Cause cause() const;
    QString causeText() const;
    QString advice() const;

    std::optional<CollectionStatus> m_status;
    std::optional<QDate> m_newestDay;
    std::optional<qint32> m_dayCount;
    QString m_deviceUrl;
    QDate m_today;
    std::optional<Reach> m_reach;
    HistoryRoom::Warning m_roomWarning = HistoryRoom::Warning::None;
    QDate m_fullOn;
};

} // namespace vellmora
