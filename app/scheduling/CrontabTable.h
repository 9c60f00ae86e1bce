#pragma once

#include "ScheduledJob.h"

#include <QString>
#include <QTime>
#include <optional>

// The daily job as one marked line of a user's crontab, for systems without
// a systemd user manager. Cron makes up for nothing missed while the computer
// was off, so the line runs every hour and `--collect --if-due HH:MM` collects
// only when no run has succeeded since the last HH:MM.
namespace vellmora::crontabTable {

// The comment that ends the job's line and marks it as this copy's.
QString marker(const QString &id);

// The job's line, without a line end.
QString line(const ScheduledJob &job);

// table without the job's line (of id); the other lines as they were.
QString without(const QString &table, const QString &id);

// table with the job's line at its end in place of any earlier one.
QString with(const QString &table, const ScheduledJob &job);

// The time of day of the job's line (of id) in table; nothing without one.
std::optional<QTime> jobTime(const QString &table, const QString &id);

// argument as one word for the shell that cron runs the line with, with the
// percent signs that cron would turn into line breaks escaped.
QString quoted(const QString &argument);

} // namespace vellmora::crontabTable
