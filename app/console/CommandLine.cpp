#include "CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <utility>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

CommandLine answer(CommandLine::Action action, QString text)
{
    CommandLine command;
    command.action = action;
    command.text = std::move(text);
    return command;
}

} // namespace

CommandLine CommandLine::parse(const QStringList &arguments)
{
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
    const QCommandLineOption config(
        u"config"_s, u"Takes the settings from <file> instead of config.ini beside the program."_s,
        u"file"_s);
    parser.addOptions({collect, quiet, config});

    if (!parser.parse(arguments))
        return answer(Action::UsageError, parser.errorText());
    if (parser.isSet(help))
        return answer(Action::Help, parser.helpText());
    if (parser.isSet(version))
        return answer(Action::Version, QCoreApplication::applicationName() + u' ' +
                                           QCoreApplication::applicationVersion() + u'\n');
    if (!parser.positionalArguments().isEmpty())
        return answer(Action::UsageError,
                      u"Unexpected argument '%1'."_s.arg(parser.positionalArguments().front()));
    if (!parser.isSet(collect))
        return answer(Action::UsageError, u"--quiet and --config go with --collect."_s);

    if (parser.isSet(config) && parser.value(config).isEmpty())
        return answer(Action::UsageError, u"--config needs a file name."_s);

    CommandLine command;
    command.action = Action::Collect;
    command.quiet = parser.isSet(quiet);
    command.configFile = parser.value(config);
    return command;
}

} // namespace vellmora
