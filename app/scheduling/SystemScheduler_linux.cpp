#include "CrontabScheduler.h"
#include "Exceptions.h"
#include "Scheduler.h"
#include "SystemdUserScheduler.h"

namespace vellmora {

std::unique_ptr<Scheduler> systemScheduler()
{
    if (SystemdUserScheduler::available())
        return std::make_unique<SystemdUserScheduler>(SystemdUserScheduler::defaultUnitFolder());
    // A container or a server without a login session has no user manager.
    if (CrontabScheduler::available())
        return std::make_unique<CrontabScheduler>();
    throw EScheduleError(QStringLiteral("Neither a systemd user manager nor the crontab command is "
                                        "there to start the collection every day"));
}

} // namespace vellmora
