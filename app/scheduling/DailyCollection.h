#pragma once

#include "Scheduler.h"

#include <QDateTime>
#include <QString>
#include <QTime>
#include <optional>

namespace vellmora {

struct CollectionStatus;

// Collection every day without a click, as the dialog and `--schedule` set
// it up alike: this program's `--collect` (with its settings file) as a job
// of the system's scheduler, in the locale of the session that set it up.
class DailyCollection
{
public:
    // program: the executable the job starts; configFile: the settings file
    // the job names with --config, or empty for config.ini beside program.
    DailyCollection(Scheduler &scheduler, const QString &program, const QString &configFile = {});

    // What the scheduler holds of the job now.
    ScheduleState state() const;
    // Sets the job up, or moves it, and answers the state read back from the
    // scheduler, which must show it, and at time where it tells the time
    // (else EScheduleError).
    ScheduleState switchOn(QTime time);
    void switchOff();

    // The job as it is set up for time.
    ScheduledJob job(QTime time) const;

    // "Collected every day at 07:00 by the systemd user timer ~/…/x.timer",
    // or "Not collected every day".
    static QString description(const ScheduleState &state);

private:
    Scheduler &m_scheduler;
    QString m_program;
    QString m_configFile;
    QString m_id;
};

// Whether an hourly job should collect now: not when the last run succeeded
// after the most recent time of day that has passed, so that it collects once
// a day from that time on, and as soon as the computer is on after it.
bool isCollectionDue(const std::optional<CollectionStatus> &last, const QDateTime &now, QTime time);

} // namespace vellmora
