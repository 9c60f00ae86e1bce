/*
 * Keeps the daily job as one line of the user's crontab by reading the whole table, changing its
 * text and installing the result. The text work is crontabTable's, and the crontab program is run
 * through runCommand. Nothing is cached, so state, set and remove each start from a fresh read and
 * carry along what the user edited in between.
 */
#include "CrontabScheduler.h"

#include "CrontabTable.h"
#include "Exceptions.h"
#include "ExternalCommand.h"

#include <QStandardPaths>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

CrontabScheduler::CrontabScheduler(QString crontab) : m_crontab(std::move(crontab)) {}

bool CrontabScheduler::available()
{
    return !QStandardPaths::findExecutable(u"crontab"_s).isEmpty();
}

QString CrontabScheduler::table() const
{
    const CommandResult result = runCommand(m_crontab, {u"-l"_s});
    if (result.exitCode == 0)
        return QString::fromLocal8Bit(result.output);
    // A user without a crontab yet.
    if (result.errors.startsWith("no crontab for"))
        return {};
    // Another failure must not pass for an empty table: set would then install the job's line
    // alone and lose the user's other lines.
    throw EScheduleError(failureText(u"crontab -l"_s, result));
}

void CrontabScheduler::install(const QString &table)
{
    // crontab -r rather than an empty table: the user had none before.
    const bool empty = table.trimmed().isEmpty();
    const CommandResult result = empty ? runCommand(m_crontab, {u"-r"_s})
                                       : runCommand(m_crontab, {u"-"_s}, table.toLocal8Bit());
    if (result.exitCode != 0)
        throw EScheduleError(failureText(empty ? u"crontab -r"_s : u"crontab -"_s, result));
}

ScheduleState CrontabScheduler::state(const QString &id) const
{
    ScheduleState state;
    state.kind = u"your crontab"_s;
    state.where = u"the line of your crontab marked \""_s + crontabTable::marker(id) +
                  u"\", which cron starts every hour"_s;
    // The time is read from the line's --if-due argument, since cron's own fields hold just the
    // minute. Without one, on stays false, though kind and where are filled in.
    if (const std::optional<QTime> time = crontabTable::jobTime(table(), id)) {
        state.on = true;
        state.time = *time;
    }
    return state;
}

void CrontabScheduler::set(const ScheduledJob &job)
{
    // crontab - installs the whole table or nothing.
    install(crontabTable::with(table(), job));
}

void CrontabScheduler::remove(const QString &id)
{
    const QString old = table();
    const QString table = crontabTable::without(old, id);
    // An empty table comes back unchanged and stops here, so crontab -r is not run for a user who
    // has no crontab.
    if (table != old)
        install(table);
}

} // namespace vellmora
