#pragma once

#include "Scheduler.h"

#include <QDate>
#include <QString>

namespace vellmora {

// The job as a task in the root folder of the user's Task Scheduler, through
// its COM interface: registered from the task XML, read back from the XML
// the scheduler gives, deleted by name.
class WindowsTaskScheduler final : public Scheduler
{
public:
    ScheduleState state(const QString &id) const override;
    void set(const ScheduledJob &job) override;
    void remove(const QString &id) override;
};

} // namespace vellmora
