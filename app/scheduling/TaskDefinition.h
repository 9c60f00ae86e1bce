#pragma once

#include "ScheduledJob.h"

#include <QDate>
#include <QString>
#include <QTime>
#include <optional>

// The daily job as a task of the Windows Task Scheduler, in the task XML
// that the scheduler registers: a daily trigger, run as the logged-on user
// with no stored password, made up for when the computer was off at the time,
// on battery too, one run at a time and never longer than an hour.
namespace vellmora::taskDefinition {

// "Vellmora daily collection (<id>)".
QString taskName(const QString &id);

// The task, its trigger starting on firstDay at the job's time.
QString xml(const ScheduledJob &job, QDate firstDay);

// The time of day of a task's daily trigger, read from the XML that the
// scheduler gives back; nothing when it has no such trigger.
std::optional<QTime> triggerTime(const QString &taskXml);

// text with the characters that XML reserves written as references.
QString escaped(const QString &text);

// The command line for the task's arguments: each argument in double quotes
// where it needs them, as Windows programs split their command line.
QString commandLine(const QStringList &arguments);

} // namespace vellmora::taskDefinition
