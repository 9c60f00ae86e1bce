#pragma once

#include "ScheduledJob.h"

#include <QString>
#include <QTime>
#include <optional>

// The systemd user units of a daily job: a oneshot service that runs it and
// a persistent timer that starts the service every day, so that a day missed
// while the computer was off is made up for at the next start.
namespace vellmora::systemdUnits {

// "vellmora-collect-<id>", without ".service" or ".timer".
QString unitName(const QString &id);

// Raises EScheduleError for a program whose path systemd refuses to run.
QString service(const ScheduledJob &job);
QString timer(const ScheduledJob &job);

// The time of day a timer made by timer() starts at; nothing for any other
// text.
std::optional<QTime> timerTime(const QString &timerText);

// argument as one argument of ExecStart= after the program: in double
// quotes, with the characters that systemd would expand or end the word at
// escaped.
QString quoted(const QString &argument);

} // namespace vellmora::systemdUnits
