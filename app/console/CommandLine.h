#pragma once

#include "ConsumptionPeriods.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>

namespace vellmora {

// What the program's arguments ask for. Without arguments the program opens
// its window; with any, it runs without one: `--collect` runs one collection
// run as the button does, `--report` prints the consumption per period,
// `--schedule` sets up, moves, removes (`off`) or shows the daily collection,
// `--publish` hands the history on to the MQTT broker and the database,
// `--archive` moves the history's oldest whole years into its archive,
// `--set-secret` keeps a target's password or token that standard input
// gives (or takes it away, with `--remove`), `--help` and `--version` answer the usual way, and
// anything else is a usage error.
struct CommandLine
{
    enum class Action
    {
        Window,
        Collect,
        Report,
        Schedule,
        Publish,
        Archive,
        SetSecret,
        Help,
        Version,
        UsageError
    };

    Action action = Action::Window;
    bool quiet = false; // --quiet: nothing printed when the run succeeds
    // --publish: every day to the database again (--all), Home Assistant's
    // sensors removed (--remove), printed instead of sent (--dry-run).
    // --archive --dry-run: what would move, told instead of moved.
    bool publishAll = false;
    bool publishRemove = false;
    bool dryRun = false;
    QString configFile; // --config FILE; empty: config.ini beside the executable
    ConsumptionView by = ConsumptionView::Month; // --by of --report
    QDate from;  // --from; invalid: from the first day of the history
    QDate to;    // --to; invalid: up to the last
    QTime dueAt; // --if-due of --collect; invalid: collect in any case
    // Schedule: the time of the daily collection; invalid with scheduleOff
    // to remove it, invalid without to show it.
    QTime scheduleAt;
    bool scheduleOff = false;
    // SetSecret: "mqtt", "influx" or "homeassistant"; secretRemove with
    // --remove.
    QString secretTarget;
    bool secretRemove = false;
    QString text; // Help: the help text; Version: the version line;
                  // UsageError: what is wrong

    // arguments as QCoreApplication::arguments() gives them, the program's
    // path first. Needs a QCoreApplication with its name and version set.
    static CommandLine parse(const QStringList &arguments);
};

} // namespace vellmora
