/*
 * Supplies the current time from the system or from a settable value, and formats dates counted
 * back from a clock's today. The settable value is shared between threads under a mutex.
 */
#include "Clock.h"

#include <QMutexLocker>
#include <utility>

namespace vellmora {

namespace {

// "yyyy-mm-dd", the year zero-filled to four digits; QString::arg on integers
// ignores the locale.
QString isoDate(QDate date)
{
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

} // namespace

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

SettableClock::SettableClock(QDateTime now) : m_now(std::move(now)) {}

QDateTime SettableClock::now() const
{
    const QMutexLocker lock(&m_mutex);
    return m_now;
}

void SettableClock::setNow(const QDateTime &now)
{
    const QMutexLocker lock(&m_mutex);
    m_now = now;
}

QString dayDate(const Clock &clock, qint32 daysBack)
{
    // One day back from 1 March 2024 gives "2024-02-29". Widening before the negation keeps the
    // smallest qint32 from overflowing.
    return isoDate(clock.today().addDays(-qint64{daysBack}));
}

} // namespace vellmora
