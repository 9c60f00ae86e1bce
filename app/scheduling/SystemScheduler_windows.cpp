/*
 * Gives callers the Windows Task Scheduler as this system's scheduler.
 */
#include "Scheduler.h"
#include "WindowsTaskScheduler.h"

namespace vellmora {

std::unique_ptr<Scheduler> systemScheduler()
{
    return std::make_unique<WindowsTaskScheduler>();
}

} // namespace vellmora
