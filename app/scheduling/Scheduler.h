#pragma once

#include "ScheduledJob.h"

#include <QString>
#include <QTime>
#include <memory>

namespace vellmora {

// What a scheduler holds of this copy's daily job, as it says itself.
struct ScheduleState
{
    bool on = false;
    QTime time;    // when on
    QString kind;  // "your systemd user manager", "your crontab", ...
    QString where; // the timer's unit file, the task's name, ...
};

// One of the system's schedulers, which starts a job every day. Each call
// asks the scheduler afresh. A scheduler that refuses raises EScheduleError
// with what it said, after taking back what it had done of the call.
class Scheduler
{
public:
    virtual ~Scheduler() = default;

    // The state of the job with this id.
    virtual ScheduleState state(const QString &id) const = 0;
    // Sets up the job, or moves it to its new time.
    virtual void set(const ScheduledJob &job) = 0;
    // Removes the job with this id; nothing to do when there is none.
    virtual void remove(const QString &id) = 0;
};

// The scheduler this system offers a user without administrator rights: the
// Task Scheduler on Windows; a systemd user manager where one runs, else
// crontab. Raises EScheduleError where there is none.
std::unique_ptr<Scheduler> systemScheduler();

} // namespace vellmora
