#pragma once

#include <QString>
#include <QStringList>

namespace vellmora {

// What the program's arguments ask for. Without arguments the program opens
// its window; with any, it runs without one: `--collect` runs one collection
// run as the button does, `--help` and `--version` answer the usual way, and
// anything else is a usage error.
struct CommandLine
{
    enum class Action
    {
        Window,
        Collect,
        Help,
        Version,
        UsageError
    };

    Action action = Action::Window;
    bool quiet = false; // --quiet: nothing printed when the run succeeds
    QString configFile; // --config FILE; empty: config.ini beside the executable
    QString text;       // Help: the help text; Version: the version line;
                        // UsageError: what is wrong

    // arguments as QCoreApplication::arguments() gives them, the program's
    // path first. Needs a QCoreApplication with its name and version set.
    static CommandLine parse(const QStringList &arguments);
};

} // namespace vellmora
