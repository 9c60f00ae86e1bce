/*
 * Turns a scheduled job into the XML of a daily Windows task and reads the task's time back. xml()
 * quotes the program and arguments for the command line first and escapes the result for XML
 * second, because the scheduler's XML parser undoes the escaping before Windows splits the line.
 * triggerTime() goes the other way and matches the StartBoundary in the form that xml() writes.
 */
#include "TaskDefinition.h"

#include <QDir>
#include <QRegularExpression>
#include <algorithm>

namespace vellmora::taskDefinition {

using namespace Qt::Literals::StringLiterals;

namespace {

// One argument as CommandLineToArgvW reads it back.
QString quotedArgument(const QString &argument)
{
    // An empty argument goes on to be quoted as "": left bare it would vanish and shift the
    // arguments after it.
    if (!argument.isEmpty() && !argument.contains(u' ') && !argument.contains(u'\t') &&
        !argument.contains(u'"'))
        return argument;
    QString word = u"\""_s;
    qsizetype backslashes = 0;
    for (const QChar c : argument) {
        // Backslashes are held back until the next character shows whether they stand before a
        // quote: x\"y has one, so 1 * 2 + 1 = 3 are written, then the quote.
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: double them there.
        word += QString(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
        backslashes = 0;
        word += c;
    }
    // The closing quote follows, so trailing backslashes are doubled; a single one would escape
    // it.
    word += QString(backslashes * 2, u'\\');
    return word + u'"';
}

} // namespace

// Tasks are looked up by this text, so changing it would cut the program off from tasks already
// registered.
QString taskName(const QString &id)
{
    return u"Vellmora daily collection ("_s + id + u')';
}

QString escaped(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            result += u"&amp;"_s;
            break;
        case u'<':
            result += u"&lt;"_s;
            break;
        case u'>':
            result += u"&gt;"_s;
            break;
        case u'"':
            result += u"&quot;"_s;
            break;
        case u'\'':
            result += u"&apos;"_s;
            break;
        default:
            result += c;
        }
    }
    return result;
}

QString commandLine(const QStringList &arguments)
{
    QStringList words;
    for (const QString &argument : arguments)
        words.append(quotedArgument(argument));
    return words.join(u' ');
}

QString xml(const ScheduledJob &job, QDate firstDay)
{
    // A program without a separator gives -1, which max() lifts to 0: the folder is then empty.
    const QString program = QDir::toNativeSeparators(job.program);
    const QString folder =
        program.first(std::max(program.lastIndexOf(QDir::separator()), qsizetype(0)));
    // Carries no UTC offset, so the scheduler takes it as local time, as in 2025-03-01T06:30:00.
    const QString start =
        firstDay.toString(Qt::ISODate) + u'T' + job.time.toString(u"HH:mm"_s) + u":00"_s;
    return uR"(<?xml version="1.0" encoding="UTF-16"?>
<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">
  <RegistrationInfo>
    <Author>Vellmora</Author>
    <Description>Collects the gas meter's values of the past days once a day. Made by Vellmora --schedule; Vellmora --schedule off removes it.</Description>
  </RegistrationInfo>
  <Triggers>
    <CalendarTrigger>
      <StartBoundary>)"_s +
           start + uR"(</StartBoundary>
      <Enabled>true</Enabled>
      <ScheduleByDay>
        <DaysInterval>1</DaysInterval>
      </ScheduleByDay>
    </CalendarTrigger>
  </Triggers>
  <Principals>
    <Principal id="Author">
      <LogonType>InteractiveToken</LogonType>
      <RunLevel>LeastPrivilege</RunLevel>
    </Principal>
  </Principals>
  <Settings>
    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>
    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>
    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>
    <StartWhenAvailable>true</StartWhenAvailable>
    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>
    <ExecutionTimeLimit>PT1H</ExecutionTimeLimit>
    <Enabled>true</Enabled>
  </Settings>
  <Actions Context="Author">
    <Exec>
      <Command>)"_s +
           escaped(quotedArgument(program)) + uR"(</Command>
      <Arguments>)"_s +
           escaped(commandLine(job.arguments)) + uR"(</Arguments>
      <WorkingDirectory>)"_s +
           escaped(folder) + uR"(</WorkingDirectory>
    </Exec>
  </Actions>
</Task>
)"_s;
}

std::optional<QTime> triggerTime(const QString &taskXml)
{
    // Captures only hours and minutes of the first boundary; whatever follows the seconds, such as
    // an offset, is ignored.
    static const QRegularExpression boundary(
        u"<StartBoundary>\\d{4}-\\d\\d-\\d\\dT(\\d\\d:\\d\\d):\\d\\d"_s);
    const QRegularExpressionMatch match = boundary.match(taskXml);
    if (!match.hasMatch())
        return std::nullopt;
    return parseTimeOfDay(match.capturedView(1));
}

} // namespace vellmora::taskDefinition
