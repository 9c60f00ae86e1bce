#include "ConsoleMode.h"

#include "AppSettings.h"
#include "ArchiveCommand.h"
#include "Clock.h"
#include "CollectionEnd.h"
#include "CollectionHealth.h"
#include "CollectionStatus.h"
#include "CommandLine.h"
#include "Console.h"
#include "ConsoleReport.h"
#include "ConsumptionReport.h"
#include "DailyCollection.h"
#include "ErrorDisplay.h"
#include "FormatSettings.h"
#include "HistoryLock.h"
#include "HistoryPublication.h"
#include "IniDocument.h"
#include "IniFile.h"
#include "PublishingSecrets.h"
#include "Scheduler.h"
#include "SystemKeyStore.h"
#include "ValueHistory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kSucceeded = 0;
constexpr int kRunFailed = 1;
constexpr int kUsageError = 2;
// Collected and saved, or nothing to collect, but a target did not get it.
constexpr int kNotPublished = 3;

int usageError(const QString &text)
{
    ConsoleReport::printLine(stderr, u"Vellmora: "_s + text);
    return kUsageError;
}

// The settings file that command names, or config.ini beside the program;
// none when the named file is not there: a typing error, not a wish for the
// defaults.
std::optional<QString> settingsFileOf(const CommandLine &command)
{
    if (command.configFile.isEmpty())
        return settingsFilePath();
    if (!QFileInfo(command.configFile).isFile())
        return std::nullopt;
    return command.configFile;
}

// Passes a run's news on to the console and counts the days it added.
class DayCounter final : public RunObserver
{
public:
    explicit DayCounter(RunObserver &next) : m_next(next) {}

    int daysAdded() const { return m_daysAdded; }

    void historyCleared() override { m_next.historyCleared(); }
    void lineAppended(const QString &line) override
    {
        // Before the first day the lines are the history file's.
        if (m_daysBegun)
            ++m_daysAdded;
        m_next.lineAppended(line);
    }
    void dayStarted(qint32 number, qint32 dayCount, const QString &date) override
    {
        m_daysBegun = true;
        m_next.dayStarted(number, dayCount, date);
    }
    void dayNotCollected(const QString &date, const QString &reason) override
    {
        m_notCollectedDay = QDate::fromString(date, Qt::ISODate);
        m_notCollectedReason = reason;
        m_next.dayNotCollected(date, reason);
    }

    // How the run ended, with the newest day it did not collect.
    CollectionEnd end(int exitCode, const QString &message) const
    {
        return {exitCode, m_daysAdded, message, m_notCollectedDay, m_notCollectedReason};
    }

private:
    RunObserver &m_next;
    bool m_daysBegun = false;
    int m_daysAdded = 0;
    QDate m_notCollectedDay;
    QString m_notCollectedReason;
};

// Hands the saved history on to every target that the settings switch on,
// says how each took it unless quiet, and answers the failures, each naming
// its target and why.
QStringList publish(HistoryPublication &publication, PublishOptions options, bool quiet)
{
    QStringList failures;
    for (const PublishResult &result : publication.run(options)) {
        if (!result.ok())
            failures << result.failure;
        else if (!quiet)
            ConsoleReport::printLine(stdout, result.target + u": "_s + result.summary + u'.');
    }
    return failures;
}

// After a successful collection: the history is saved already, so whatever
// goes wrong here, a broken setting included, only leaves days pending for
// the next run.
QStringList publishAfterCollection(const QString &settingsFile, const QString &historyFile,
                                   bool quiet, std::optional<MqttSettings> &mqtt)
{
    try {
        HistoryPublication publication(settingsFile, historyFile);
        if (!publication.isEnabled())
            return {};
        if (publication.settings().mqtt.isEnabled())
            mqtt = publication.settings().mqtt;
        return publish(publication, {}, quiet);
    } catch (const std::exception &error) {
        return {errorDisplay::messageOf(error)};
    }
}

void printFailures(const QStringList &failures)
{
    for (const QString &failure : failures)
        ConsoleReport::printLine(stderr, u"Vellmora: "_s + failure);
}

int collect(const CommandLine &command, const QString &settingsFile)
{
    const AppSettings settings = AppSettings::read(IniFile(settingsFile));

    if (command.dueAt.isValid() &&
        !isCollectionDue(CollectionStatus::read(CollectionStatus::pathFor(settings.csvFile)),
                         QDateTime::currentDateTime(), command.dueAt))
        return kSucceeded;

    const SystemClock clock;
    ConsoleReport report(stdout, stderr, command.quiet, platform::isTerminal(stderr));
    // Held until the status is written: a second run that started after the
    // collection but before the end would have its status overwritten by
    // this run's older one, and could send the same days again.
    std::optional<HistoryLock> lock;
    try {
        lock.emplace(settings.csvFile);
    } catch (const EHistoryInUse &error) {
        // The run that holds the history tells its own outcome.
        report.runFailed(errorDisplay::boxText(errorDisplay::messageOf(error)));
        return kRunFailed;
    }
    archiveBeforeCollecting(settings, clock.today(), command.quiet, *lock);
    DayCounter counter(report);
    ValueHistory history;
    QString failure;
    try {
        CollectionRun(history, FormatSettings::fromSystem(), clock, counter)
            .runWhileHolding({settings.url, settings.countLogfiles, settings.log, settings.csvFile},
                             *lock);
    } catch (const std::exception &error) {
        failure = errorDisplay::messageOf(error);
        report.runFailed(errorDisplay::boxText(failure));
        concludeCollection(settingsFile, settings, counter.end(kRunFailed, failure), command.quiet,
                           clock);
        return kRunFailed;
    }
    std::optional<MqttSettings> mqtt;
    const QStringList failures =
        publishAfterCollection(settingsFile, settings.csvFile, command.quiet, mqtt);
    if (failures.isEmpty()) {
        CollectionEnd end = counter.end(kSucceeded, {});
        end.mqtt = mqtt;
        concludeCollection(settingsFile, settings, end, command.quiet, clock);
        return kSucceeded;
    }
    // Not a success for an hourly job either: it tries the pending days again.
    printFailures(failures);
    CollectionEnd end = counter.end(kNotPublished, failures.join(u' '));
    end.brokerFailed = std::ranges::any_of(
        failures, [](const QString &text) { return text.startsWith(u"MQTT broker"_s); });
    end.mqtt = mqtt;
    concludeCollection(settingsFile, settings, end, command.quiet, clock);
    return kNotPublished;
}

// --publish: the saved history to the targets, without collecting; or what
// would be sent, printed.
int publishOnly(const CommandLine &command, const QString &settingsFile)
{
    std::optional<HistoryPublication> publication;
    try {
        publication.emplace(settingsFile);
        if (!publication->isEnabled()) {
            ConsoleReport::printLine(
                stderr, u"Vellmora: The settings file %1 has neither an MQTT "
                        "broker ([MQTT] Host) nor a database ([INFLUX] URL) "
                        "nor Home Assistant ([HOMEASSISTANT] URL) to publish to."_s.arg(
                            QDir::toNativeSeparators(settingsFile)));
            return kRunFailed;
        }
        publication->series();
    } catch (const std::exception &error) {
        ConsoleReport::printLine(stderr, u"Vellmora: "_s +
                                             errorDisplay::boxText(errorDisplay::messageOf(error)));
        return kRunFailed;
    }
    const PublishOptions options{command.publishAll, command.publishRemove};
    if (command.dryRun) {
        try {
            const QByteArray text = publication->dryRun(options).toLocal8Bit();
            std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
            std::fflush(stdout);
            return kSucceeded;
        } catch (const std::exception &error) {
            ConsoleReport::printLine(stderr, u"Vellmora: "_s + errorDisplay::messageOf(error));
            return kRunFailed;
        }
    }
    const QStringList failures = publish(*publication, options, command.quiet);
    printFailures(failures);
    return failures.isEmpty() ? kSucceeded : kNotPublished;
}

// --schedule: sets up, moves, removes or shows the daily collection, and says
// what the scheduler holds afterwards.
int schedule(const CommandLine &command, const QString &settingsFile)
{
    try {
        const std::unique_ptr<Scheduler> scheduler = systemScheduler();
        DailyCollection daily(*scheduler, QCoreApplication::applicationFilePath(),
                              command.configFile);
        if (command.scheduleOff) {
            daily.switchOff();
            ConsoleReport::printLine(stdout, DailyCollection::description(daily.state()));
            return kSucceeded;
        }
        const ScheduleState state =
            command.scheduleAt.isValid() ? daily.switchOn(command.scheduleAt) : daily.state();
        ConsoleReport::printLine(stdout, DailyCollection::description(state));
        if (state.on) {
            const ScheduledJob job = daily.job(state.time);
            ConsoleReport::printLine(stdout, u"It runs \""_s +
                                                 QDir::toNativeSeparators(job.program) + u"\" "_s +
                                                 job.arguments.join(u' '));
        }
        const AppSettings settings = AppSettings::read(IniFile(settingsFile));
        if (const auto status = CollectionStatus::read(CollectionStatus::pathFor(settings.csvFile)))
            ConsoleReport::printLine(stdout, status->description());
        if (!command.scheduleAt.isValid() && !command.scheduleOff) {
            const CollectionHealth health = CollectionHealth::read(
                settings.csvFile, settings.countLogfiles, settings.url, SystemClock());
            if (health.isBad())
                ConsoleReport::printLine(stdout, health.text());
        }
        return kSucceeded;
    } catch (const std::exception &error) {
        ConsoleReport::printLine(stderr, u"Vellmora: "_s + errorDisplay::messageOf(error));
        return kRunFailed;
    }
}

// The key that --set-secret's target names; InfluxDB logs in with a token
// from version 2 on.
PublishingKey secretKeyOf(const QString &target, const IniFile &ini)
{
    if (target == u"mqtt"_s)
        return publishingKey(u"MQTT", u"Password");
    if (target == u"homeassistant"_s)
        return publishingKey(u"HOMEASSISTANT", u"Token");
    const bool version2 = ini.document().value(u"INFLUX"_s, u"Version"_s) == u"2"_s;
    return publishingKey(u"INFLUX", version2 ? u"Token" : u"Password");
}

// The first line of standard input, without its line end: a secret given
// on the command line would stay in the shell's history and show in the
// process list. At a terminal, asked for and not shown.
QString secretFromInput(const QString &name)
{
    const bool terminal = platform::isTerminal(stdin);
    if (terminal) {
        std::fputs((u"Type "_s + name + u", then Enter: "_s).toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
    }
    std::string line;
    {
        const platform::HiddenInput hidden;
        std::getline(std::cin, line);
    }
    if (terminal)
        std::fputs("\n", stderr);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    return QString::fromLocal8Bit(line);
}

// A user at a terminal may have the store ask for its password.
constexpr std::chrono::milliseconds kSetSecretLimit{60000};

// --set-secret: the secret of a target where the window would keep it, or
// taken away.
int storeSecret(const CommandLine &command, const QString &settingsFile)
{
    IniFile ini(settingsFile);
    const PublishingKey key = secretKeyOf(command.secretTarget, ini);
    const QString name = secretName(key);
    try {
        const std::unique_ptr<KeyStore> store = systemKeyStore(kSetSecretLimit);
        const QString file = QDir::toNativeSeparators(settingsFile);
        if (command.secretRemove) {
            const SecretPlace place = removeSecret(*store, ini, key);
            ConsoleReport::printLine(
                stdout, place == SecretPlace::KeyStore
                            ? u"Removed %1 from %2 and %3."_s.arg(name, store->name(), file)
                            : u"Removed %1 from %2."_s.arg(name, file));
            return kSucceeded;
        }
        const QString secret = secretFromInput(name);
        if (secret.isEmpty())
            return usageError(u"No secret on standard input: give it as its first line."_s);
        if (setSecret(*store, ini, key, secret) == SecretPlace::KeyStore) {
            ConsoleReport::printLine(stdout, u"Keeps %1 in %2."_s.arg(name, store->name()));
        } else {
            ConsoleReport::printLine(
                stderr, u"Vellmora: No key store on this computer: wrote %1 to %2, which only "
                        "its owner may read."_s.arg(name, file));
        }
        if (isSetByEnvironment(key, QProcessEnvironment::systemEnvironment()))
            ConsoleReport::printLine(
                stderr, u"Vellmora: %1 is set, and is used instead."_s.arg(key.variable));
        return kSucceeded;
    } catch (const std::exception &error) {
        ConsoleReport::printLine(stderr, u"Vellmora: "_s + errorDisplay::messageOf(error));
        return kRunFailed;
    }
}

} // namespace

int runConsoleMode(int argc, char *argv[])
{
    platform::attachParentConsole();
    platform::keepRunningWhenOutputCloses();

    const QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(u"Vellmora"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(VELLMORA_VERSION));

    const CommandLine command = CommandLine::parse(QCoreApplication::arguments());
    switch (command.action) {
    case CommandLine::Action::Collect:
    case CommandLine::Action::Report:
    case CommandLine::Action::Schedule:
    case CommandLine::Action::Publish:
    case CommandLine::Action::Archive:
    case CommandLine::Action::SetSecret: {
        const std::optional<QString> settingsFile = settingsFileOf(command);
        if (!settingsFile)
            return usageError(u"The settings file \"%1\" does not exist."_s.arg(
                QDir::toNativeSeparators(command.configFile)));
        if (command.action == CommandLine::Action::Report)
            return runReport(command, *settingsFile);
        if (command.action == CommandLine::Action::Schedule)
            return schedule(command, *settingsFile);
        if (command.action == CommandLine::Action::Publish)
            return publishOnly(command, *settingsFile);
        if (command.action == CommandLine::Action::Archive)
            return runArchive(command, *settingsFile);
        if (command.action == CommandLine::Action::SetSecret)
            return storeSecret(command, *settingsFile);
        return collect(command, *settingsFile);
    }
    case CommandLine::Action::Help:
    case CommandLine::Action::Version:
        std::fputs(command.text.toLocal8Bit().constData(), stdout);
        return kSucceeded;
    case CommandLine::Action::UsageError:
        return usageError(command.text);
    case CommandLine::Action::Window:
        break;
    }
    return usageError(u"No option given."_s);
}

} // namespace vellmora
