/*
 * Ties one copy of the program to a scheduler: the id made from the program's folder is what
 * state, switchOn and switchOff address the job by. switchOn builds the job, hands it over and
 * reads the state back before it reports success. isCollectionDue needs no scheduler and decides
 * from the last run's status alone whether an hourly start has work to do.
 */
#include "DailyCollection.h"

#include "CollectionStatus.h"
#include "Exceptions.h"

#include <QDir>
#include <QFileInfo>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

// m_id is computed from m_program and relies on that member being declared first. It is derived as
// ScheduledJob::collect derives job.id, so both name the same job. The scheduler is held by
// reference and must outlive this object.
DailyCollection::DailyCollection(Scheduler &scheduler, const QString &program,
                                 const QString &configFile)
    : m_scheduler(scheduler), m_program(QFileInfo(program).absoluteFilePath()),
      m_configFile(configFile), m_id(folderId(QFileInfo(m_program).absolutePath()))
{}

ScheduledJob DailyCollection::job(QTime time) const
{
    return ScheduledJob::collect(m_program, m_configFile, time, ScheduledJob::localeEnvironment());
}

ScheduleState DailyCollection::state() const
{
    return m_scheduler.state(m_id);
}

ScheduleState DailyCollection::switchOn(QTime time)
{
    const ScheduledJob newJob = job(time);
    m_scheduler.set(newJob);
    const ScheduleState state = m_scheduler.state(m_id);
    // Compared with newJob.time, which has its seconds cut off, so 07:30:45 is not refused for
    // reading back as 07:30.
    if (!state.on || (state.time.isValid() && state.time != newJob.time))
        throw EScheduleError(
            u"The daily collection was handed to %1, which does not show it at %2"_s.arg(
                state.kind, newJob.time.toString(u"HH:mm"_s)));
    return state;
}

void DailyCollection::switchOff()
{
    m_scheduler.remove(m_id);
}

QString DailyCollection::description(const ScheduleState &state)
{
    if (!state.on)
        return u"Not collected every day"_s;
    if (!state.time.isValid())
        return u"Collected every day by %1, which does not say at what time"_s.arg(state.where);
    return u"Collected every day at %1 by %2"_s.arg(state.time.toString(u"HH:mm"_s), state.where);
}

bool isCollectionDue(const std::optional<CollectionStatus> &last, const QDateTime &now, QTime time)
{
    if (!last || !last->succeeded())
        return true;
    // With time 07:00, a check at 06:30 looks back to yesterday's 07:00, so a success from
    // yesterday at 07:10 still counts. At 07:00 sharp the limit moves to today and that same run
    // is too old.
    QDateTime latest(now.date(), time);
    if (now.time() < time)
        latest = latest.addDays(-1);
    return last->time < latest;
}

} // namespace vellmora
