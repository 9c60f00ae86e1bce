#include "SystemdUnits.h"

#include "Exceptions.h"

#include <QRegularExpression>

namespace vellmora::systemdUnits {

using namespace Qt::Literals::StringLiterals;

namespace {

QString description(const ScheduledJob &job)
{
    refuseControlCharacters(job.program);
    // % would be a specifier in the description too.
    return u"Vellmora: collect the gas meter's values ("_s +
           QString(job.program).replace(u'%', u"%%"_s) + u')';
}

// Every argument of ExecStart= has its variables expanded; its program and
// Environment= have not.
QString quotedWord(const QString &text, bool expandsVariables)
{
    refuseControlCharacters(text);
    QString word = text;
    word.replace(u'\\', u"\\\\"_s);
    word.replace(u'"', u"\\\""_s);
    word.replace(u'%', u"%%"_s);
    if (expandsVariables)
        word.replace(u'$', u"$$"_s);
    return u'"' + word + u'"';
}

QString timeText(QTime time)
{
    return time.toString(u"HH:mm"_s);
}

} // namespace

QString unitName(const QString &id)
{
    return u"vellmora-collect-"_s + id;
}

QString quoted(const QString &argument)
{
    return quotedWord(argument, true);
}

QString service(const ScheduledJob &job)
{
    QString text = u"# Made by Vellmora --schedule; Vellmora --schedule off removes it.\n"
                   "[Unit]\n"
                   "Description="_s +
                   description(job) +
                   u"\n\n"
                   "[Service]\n"
                   "Type=oneshot\n"_s;
    for (const auto &[name, value] : job.environment) {
        text += u"Environment="_s + quotedWord(name + u'=' + value, false) + u'\n';
    }
    // systemd runs no program whose path holds a quote or a backslash,
    // however they are escaped.
    for (const QChar c : {u'"', u'\'', u'\\'}) {
        if (job.program.contains(c))
            throw EScheduleError(u"systemd cannot start a program whose path holds %1: "
                                 "\"%2\". Move Vellmora to another folder."_s.arg(c)
                                     .arg(job.program));
    }
    // The program's own name has no variables expanded, its arguments have.
    text += u"ExecStart="_s + quotedWord(job.program, false);
    for (const QString &argument : job.arguments)
        text += u' ' + quoted(argument);
    // A device that hangs is cut off by the run's own limits long before.
    text += u"\nTimeoutStartSec=1h\n"_s;
    return text;
}

QString timer(const ScheduledJob &job)
{
    return u"# Made by Vellmora --schedule; Vellmora --schedule off removes it.\n"
           "[Unit]\n"
           "Description="_s +
           description(job) +
           u"\n\n"
           "[Timer]\n"
           "OnCalendar=*-*-* "_s +
           timeText(job.time) +
           u":00\n"
           "Persistent=true\n\n"
           "[Install]\n"
           "WantedBy=timers.target\n"_s;
}

std::optional<QTime> timerTime(const QString &timerText)
{
    static const QRegularExpression onCalendar(u"^OnCalendar=\\*-\\*-\\* (\\d\\d:\\d\\d):00$"_s,
                                               QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = onCalendar.match(timerText);
    if (!match.hasMatch())
        return std::nullopt;
    return parseTimeOfDay(match.capturedView(1));
}

} // namespace vellmora::systemdUnits
