/*
 * Turns the program's arguments into one CommandLine value, without printing or exiting itself.
 * Help, the version and every usage error come back as an action with a text, so the caller
 * decides where that text goes. Parsing runs in stages: the syntax first, then which options may
 * stand together, then the values that the chosen action needs. The later stages rely on the
 * earlier ones, so a new option needs its declaration, its entry in addOptions, its combination
 * check and its value read in that order.
 */
#include "CommandLine.h"

#include "MeterReadings.h"
#include "ScheduledJob.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <algorithm>
#include <iterator>
#include <utility>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds the results that carry only a text; all other fields keep their defaults.
CommandLine answer(CommandLine::Action action, QString text)
{
    CommandLine command;
    command.action = action;
    command.text = std::move(text);
    return command;
}

// The names --by accepts, matched exactly, so "Day" is refused. The option's description and the
// error message spell out the same names by hand and must change along with this table.
const std::pair<QStringView, ConsumptionView> kPeriods[] = {
    {u"day", ConsumptionView::Day},
    {u"week", ConsumptionView::Week},
    {u"month", ConsumptionView::Month},
    {u"year", ConsumptionView::Year},
    {u"billing", ConsumptionView::BillingYear},
};

} // namespace

CommandLine CommandLine::parse(const QStringList &arguments)
{
    // The first argument is the program's own name, so a size of 1 means no options were given and
    // the default command is answered.
    if (arguments.size() <= 1)
        return {};

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Keeps a day-by-day history of a gas meter reading device's values.\n"
        "Without options, opens the window."_s);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption collect(
        u"collect"_s, u"Collects once, as the window's button does, without a window."_s);
    const QCommandLineOption quiet(u"quiet"_s, u"Prints nothing when the collection succeeds."_s);
    const QCommandLineOption report(
        u"report"_s, u"Prints the consumption, energy and cost per period from the history, "
                     "as \"Period;m3;kWh;Cost\" lines."_s);
    const QCommandLineOption by(
        u"by"_s, u"The --report's period: day, week, month (the default), year or billing."_s,
        u"period"_s);
    const QCommandLineOption from(u"from"_s, u"The --report's first day, yyyy-mm-dd."_s, u"date"_s);
    const QCommandLineOption to(u"to"_s, u"The --report's last day, yyyy-mm-dd."_s, u"date"_s);
    const QCommandLineOption config(
        u"config"_s, u"Takes the settings from <file> instead of config.ini beside the program."_s,
        u"file"_s);
    const QCommandLineOption ifDue(
        u"if-due"_s,
        u"With --collect, for a job started every hour: collects only when no run has "
        "succeeded since the last <HH:MM>."_s,
        u"HH:MM"_s);
    // Declared without a value, because its time may be left out and QCommandLineParser has no
    // optional values. The HH:MM or "off" therefore arrives as a positional argument.
    const QCommandLineOption schedule(
        u"schedule"_s, u"--schedule HH:MM collects every day at that time (or moves the time), "
                       "--schedule off no longer, --schedule alone shows the state."_s);
    const QCommandLineOption publish(
        u"publish"_s, u"Hands the history on to the MQTT broker and the database of the "
                      "settings, without collecting."_s);
    const QCommandLineOption all(
        u"all"_s, u"With --publish, sends every day to the database again, not only the new."_s);
    const QCommandLineOption remove(
        u"remove"_s, u"With --publish, takes the sensors away from Home Assistant; with "
                     "--set-secret, the secret away."_s);
    const QCommandLineOption dryRun(
        u"dry-run"_s, u"With --publish, prints what would be sent instead of sending it; with "
                      "--archive, what would move."_s);
    const QCommandLineOption archive(
        u"archive"_s, u"Moves the history's oldest whole years into its archive file, keeping "
                      "the last two whole years and the days a run looks back."_s);
    const QCommandLineOption setSecret(
        u"set-secret"_s,
        u"Keeps the password or token of <target> (mqtt, influx or homeassistant) that standard "
        "input gives in the system's key store, else in the settings file; with --remove, "
        "takes it away."_s,
        u"target"_s);
    parser.addOptions({collect, quiet, report, by, from, to, config, ifDue, schedule, publish, all,
                       remove, dryRun, archive, setSecret});

    // parse() reports a failure through its result, where process() would print the message and
    // end the program.
    if (!parser.parse(arguments))
        return answer(Action::UsageError, parser.errorText());
    // Help and version win over the combination checks below, so --help --collect --report still
    // shows the help. An unknown option has already failed above, even beside --help.
    if (parser.isSet(help))
        return answer(Action::Help, parser.helpText());
    if (parser.isSet(version))
        return answer(Action::Version, QCoreApplication::applicationName() + u' ' +
                                           QCoreApplication::applicationVersion() + u'\n');
    const QStringList positional = parser.positionalArguments();
    // Only --schedule may have a positional argument. The first one too many sits at this index:
    // "--schedule 06:30 x" names x at index 1, "--collect x" names x at index 0.
    const qsizetype allowedPositional = parser.isSet(schedule) ? 1 : 0;
    if (positional.size() > allowedPositional)
        return answer(Action::UsageError,
                      u"Unexpected argument '%1'."_s.arg(positional[allowedPositional]));
    // Counts the actions given: --collect with --report makes 2 and is refused. A count of 0
    // passes here and is caught further down.
    if (int(parser.isSet(collect)) + int(parser.isSet(report)) + int(parser.isSet(schedule)) +
            int(parser.isSet(publish)) + int(parser.isSet(archive)) + int(parser.isSet(setSecret)) >
        1)
        return answer(Action::UsageError, u"--collect, --report, --schedule, --publish, --archive "
                                          "and --set-secret go one at a time."_s);
    // From here on, an option that has no meaning for the chosen action is an error rather than
    // being silently ignored.
    const bool reportOptions = parser.isSet(by) || parser.isSet(from) || parser.isSet(to);
    if (reportOptions && !parser.isSet(report))
        return answer(Action::UsageError, u"--by, --from and --to go with --report."_s);
    if (parser.isSet(quiet) && !parser.isSet(collect) && !parser.isSet(publish))
        return answer(Action::UsageError, u"--quiet goes with --collect or --publish."_s);
    if (parser.isSet(ifDue) && !parser.isSet(collect))
        return answer(Action::UsageError, u"--if-due goes with --collect."_s);
    if (parser.isSet(all) && !parser.isSet(publish))
        return answer(Action::UsageError, u"--all goes with --publish."_s);
    if (parser.isSet(remove) && !parser.isSet(publish) && !parser.isSet(setSecret))
        return answer(Action::UsageError, u"--remove goes with --publish or --set-secret."_s);
    if (parser.isSet(dryRun) && !parser.isSet(publish) && !parser.isSet(archive))
        return answer(Action::UsageError, u"--dry-run goes with --publish or --archive."_s);
    // Each of the two is allowed with --publish on its own, so the checks above let the pair
    // through.
    if (parser.isSet(all) && parser.isSet(remove))
        return answer(Action::UsageError, u"--all and --remove go one at a time."_s);
    // Of the options, only --config can get this far without an action, as the others were turned
    // away above; hence the message names it alone.
    if (!parser.isSet(collect) && !parser.isSet(report) && !parser.isSet(schedule) &&
        !parser.isSet(publish) && !parser.isSet(archive) && !parser.isSet(setSecret))
        return answer(Action::UsageError, u"--config goes with --collect, --report, --schedule, "
                                          "--publish, --archive or --set-secret."_s);

    // value() is empty both for an option that is absent and for one given as "--config=". Only
    // isSet() tells them apart, so the empty name is refused before configFile is filled.
    if (parser.isSet(config) && parser.value(config).isEmpty())
        return answer(Action::UsageError, u"--config needs a file name."_s);

    CommandLine command;
    // At this point exactly one action is set, so the order of the tests does not matter and
    // Collect can be what remains.
    command.action = parser.isSet(report)      ? Action::Report
                     : parser.isSet(schedule)  ? Action::Schedule
                     : parser.isSet(publish)   ? Action::Publish
                     : parser.isSet(archive)   ? Action::Archive
                     : parser.isSet(setSecret) ? Action::SetSecret
                                               : Action::Collect;
    command.quiet = parser.isSet(quiet);
    command.configFile = parser.value(config);
    // Each action fills its own fields and returns, leaving the fields of the others at their
    // defaults. quiet and configFile are set before the branches, because they are not tied to a
    // single action.
    if (command.action == Action::Publish) {
        command.publishAll = parser.isSet(all);
        command.publishRemove = parser.isSet(remove);
        command.dryRun = parser.isSet(dryRun);
        return command;
    }
    if (command.action == Action::Archive) {
        command.dryRun = parser.isSet(dryRun);
        return command;
    }
    if (command.action == Action::SetSecret) {
        command.secretTarget = parser.value(setSecret);
        // The comparison is case-sensitive: "MQTT" is refused and "mqtt" taken.
        if (!QStringList{u"mqtt"_s, u"influx"_s, u"homeassistant"_s}.contains(command.secretTarget))
            return answer(Action::UsageError,
                          u"--set-secret %1: give mqtt, influx or homeassistant."_s.arg(
                              command.secretTarget));
        command.secretRemove = parser.isSet(remove);
        return command;
    }
    if (command.action == Action::Schedule) {
        // --schedule alone leaves both scheduleOff and scheduleAt untouched, which is how a
        // request to show the state differs from a change.
        if (positional.isEmpty())
            return command;
        // Tested before the time is parsed, since "off" would otherwise be refused as no time of
        // day.
        if (positional.front() == u"off"_s) {
            command.scheduleOff = true;
            return command;
        }
        const std::optional<QTime> time = parseTimeOfDay(positional.front());
        if (!time)
            return answer(
                Action::UsageError,
                u"--schedule %1 is no time of day: give HH:MM, or off."_s.arg(positional.front()));
        command.scheduleAt = *time;
        return command;
    }
    if (command.action == Action::Collect) {
        // Without --if-due, dueAt keeps its default. A time that cannot be read ends in a usage
        // error, never in a collection without the condition.
        if (parser.isSet(ifDue)) {
            const std::optional<QTime> time = parseTimeOfDay(parser.value(ifDue));
            if (!time)
                return answer(
                    Action::UsageError,
                    u"--if-due %1 is no time of day: give HH:MM."_s.arg(parser.value(ifDue)));
            command.dueAt = *time;
        }
        return command;
    }

    // Only Report reaches this part, as every other action has returned above. Without --by, the
    // default of command.by stands.
    if (parser.isSet(by)) {
        const QString period = parser.value(by);
        const auto known = std::find_if(std::begin(kPeriods), std::end(kPeriods),
                                        [&period](const auto &p) { return p.first == period; });
        if (known == std::end(kPeriods))
            return answer(Action::UsageError,
                          u"--by %1: give day, week, month, year or billing."_s.arg(period));
        command.by = known->second;
    }
    // Pairs each option with the field it fills, so both dates go through the same check and the
    // error can name the option at fault.
    const std::pair<const QCommandLineOption *, QDate *> dates[] = {{&from, &command.from},
                                                                    {&to, &command.to}};
    for (const auto &[option, date] : dates) {
        if (!parser.isSet(*option))
            continue;
        const QString text = parser.value(*option);
        *date = ParseIsoDate(text);
        // Refuses text that gave no valid date, so a mistyped bound cannot pass for one that was
        // left out.
        if (!date->isValid())
            return answer(Action::UsageError, u"--%1 %2 is not a date: give yyyy-mm-dd."_s.arg(
                                                  option->names().front(), text));
    }
    // The order matters only when both ends are given; one alone leaves the range open at the
    // other side. Equal dates pass and ask for a single day.
    if (command.from.isValid() && command.to.isValid() && command.from > command.to)
        return answer(Action::UsageError,
                      u"--from %1 is after --to %2."_s.arg(parser.value(from), parser.value(to)));
    return command;
}

} // namespace vellmora
