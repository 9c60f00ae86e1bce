/*
 * Edits the text of a crontab without running anything. A table is split into lines, the job's
 * line is found by the marker at its end, and the lines are joined again. The line carries its
 * time of day in the --if-due argument, where jobTime finds it again, so the writing and the
 * reading side must change together.
 */
#include "CrontabTable.h"

#include "Exceptions.h"

#include <QRegularExpression>
#include <QStringList>

namespace vellmora::crontabTable {

using namespace Qt::Literals::StringLiterals;

namespace {

const auto kDueOption = u"--if-due"_s;

QStringList linesOf(const QString &table)
{
    // "a\nb\n" splits into "a", "b" and an empty part, which is dropped; an empty table gives no
    // lines at all.
    QStringList lines = table.split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast(); // the final line end
    return lines;
}

QString tableOf(const QStringList &lines)
{
    // Cron needs a line end after the last line too, so one is added even where the table lacked
    // it.
    return lines.isEmpty() ? QString() : lines.join(u'\n') + u'\n';
}

bool isJobLine(const QString &line, const QString &id)
{
    return line.endsWith(marker(id));
}

} // namespace

QString marker(const QString &id)
{
    return u"# Vellmora daily collection ("_s + id + u')';
}

QString quoted(const QString &argument)
{
    refuseControlCharacters(argument);
    QString word = argument;
    // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped
    // quote added and the word reopened: it's becomes 'it'\''s'.
    word.replace(u'\'', u"'\\''"_s);
    word.replace(u'%', u"\\%"_s);
    return u'\'' + word + u'\'';
}

QString line(const ScheduledJob &job)
{
    QString text = QString::number(job.time.minute()) + u" * * * *"_s;
    // The name stays outside the quotes, as the shell would otherwise take the word for a command
    // and not for an assignment.
    for (const auto &[name, value] : job.environment)
        text += u' ' + name + u'=' + quoted(value);
    text += u' ' + quoted(job.program);
    for (const QString &argument : job.arguments)
        text += u' ' + quoted(argument);
    // Cron mails what a job prints: only a failure is news.
    text += u' ' + quoted(u"--quiet"_s) + u' ' + quoted(kDueOption) + u' ' +
            quoted(job.time.toString(u"HH:mm"_s));
    return text + u' ' + marker(job.id);
}

QString without(const QString &table, const QString &id)
{
    QStringList lines = linesOf(table);
    lines.removeIf([&id](const QString &l) { return isJobLine(l, id); });
    return tableOf(lines);
}

QString with(const QString &table, const ScheduledJob &job)
{
    QStringList lines = linesOf(without(table, job.id));
    lines.append(line(job));
    return tableOf(lines);
}

std::optional<QTime> jobTime(const QString &table, const QString &id)
{
    // Spells out what line() writes, quotes and single space included; kDueOption is not used
    // here, so a change to it has to be made in both places.
    static const QRegularExpression due(u"'--if-due' '(\\d\\d:\\d\\d)'"_s);
    for (const QString &l : linesOf(table)) {
        if (!isJobLine(l, id))
            continue;
        const QRegularExpressionMatch match = due.match(l);
        if (match.hasMatch())
            return parseTimeOfDay(match.capturedView(1));
    }
    return std::nullopt;
}

} // namespace vellmora::crontabTable
