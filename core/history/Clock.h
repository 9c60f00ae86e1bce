#pragma once

#include <QDate>
#include <QDateTime>
#include <QMutex>
#include <QString>

namespace vellmora {

// Where a run takes the current local date and time from; tests set it.
class Clock
{
public:
    virtual ~Clock() = default;

    virtual QDateTime now() const = 0;

    QDate today() const { return now().date(); }
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
};

// A clock that stands still until it is set. Safe to set from another thread
// than the one that reads it.
class SettableClock final : public Clock
{
public:
    explicit SettableClock(QDateTime now);

    QDateTime now() const override;
    void setNow(const QDateTime &now);

private:
    mutable QMutex m_mutex;
    QDateTime m_now;
};

// The date daysBack days before the clock's local date of today as
// "yyyy-mm-dd". Whole calendar days are counted, so a day with a daylight
// saving change is a day like any other.
QString dayDate(const Clock &clock, qint32 daysBack);

} // namespace vellmora
