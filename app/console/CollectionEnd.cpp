#include "CollectionEnd.h"

#include "AppSettings.h"
#include "Clock.h"
#include "CollectionHealth.h"
#include "CollectionStatus.h"
#include "ConsoleReport.h"
#include "DesktopNotifier.h"
#include "ErrorDisplay.h"
#include "Exceptions.h"
#include "HealthNotice.h"
#include "HealthPayloads.h"
#include "HistoryLock.h"
#include "IniFile.h"
#include "MqttConnection.h"
#include "Publication.h"
#include "PublishingSecrets.h"
#include "PublishingSettings.h"
#include "StrToInt.h"
#include "SystemKeyStore.h"
#include "TlsRoots.h"

#include <QProcessEnvironment>
#include <cstdio>
#include <optional>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// A status that cannot be written changes nothing of the run's outcome,
// which the exit code and the output tell already: where it cannot be
// written, neither could the history beside it.
bool writeStatus(const CollectionStatus &status, const QString &path)
{
    try {
        status.write(path);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

std::optional<qint32> dayCountOf(const AppSettings &settings)
{
    try {
        return StrToInt(settings.countLogfiles);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The notice is shown only where its memory is kept: a status file that
// cannot be written would let every hourly run tell the same trouble again.
// A desktop that is not there now hears of it from a later run.
void notifyOnce(CollectionStatus &status, const CollectionHealth &health, const QString &path)
{
    if (!writeStatus(status, path))
        return;
    std::optional<HealthNotice> notice = healthNotice(health, status.notified);
    if (!notice)
        return;
    // The good news takes the place of the trouble's notice, which a desktop
    // that keeps critical notices would otherwise leave on screen.
    notice->replaces = status.notificationId;
    const std::optional<quint32> shown = showDesktopNotice(*notice);
    if (!shown)
        return;
    status.notified = health.trouble();
    status.notificationId = *shown;
    writeStatus(status, path);
}

// The broker's settings, with the password that the key store keeps; none
// where MQTT is off or its login cannot be read, which the run's own
// publishing told already.
std::optional<MqttSettings> brokerOf(const QString &settingsFile)
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    PublishingSettings publishing = readPublishingSettings(IniFile(settingsFile), environment);
    if (!publishing.mqtt.isEnabled() ||
        takeStoredSecrets(publishing, *systemKeyStore(), settingsFile, environment)
            .contains(u"MQTT"_s))
        return std::nullopt;
    return publishing.mqtt;
}

void publishHealth(const QString &settingsFile, const CollectionHealth &health,
                   const std::optional<MqttSettings> &known, bool quiet)
{
    try {
        const std::optional<MqttSettings> mqtt = known ? known : brokerOf(settingsFile);
        if (!mqtt)
            return;
        MqttConnection(*mqtt, TlsRoots())
            .publishRetained(healthMessages(*mqtt, health, QStringLiteral(VELLMORA_VERSION)));
    } catch (const std::exception &error) {
        // A broken setting was told by the run's own publishing already.
        if (!quiet && dynamic_cast<const EPublishError *>(&error))
            ConsoleReport::printLine(stderr, u"Vellmora: "_s + errorDisplay::messageOf(error));
    }
}

} // namespace

void concludeCollection(const QString &settingsFile, const AppSettings &settings,
                        const CollectionEnd &end, bool quiet, const Clock &clock)
{
    const QString path = CollectionStatus::pathFor(settings.csvFile);
    // A `--publish` or the window's publishing may change the counts
    // meanwhile; past the wait, the status is written all the same.
    std::optional<HistoryLock> lock;
    try {
        lock.emplace(settings.csvFile, HistoryLock::Scope::Publishing, kPublishingLockWait);
    } catch (const EHistoryInUse &) {
    }
    CollectionStatus status = CollectionStatus::following(CollectionStatus::read(path), clock.now(),
                                                          end.exitCode, end.daysAdded, end.message);
    status.notCollectedDay = end.notCollectedDay;
    status.notCollectedReason = end.notCollectedReason;
    CollectionHealth health(status, CollectionHealth::newestDayOf(settings.csvFile),
                            dayCountOf(settings), settings.url, clock.today());
    health.setHistoryRoom(HistoryRoom::read(settings.csvFile));

    notifyOnce(status, health, path);
    if (!quiet && health.isBad())
        ConsoleReport::printLine(stderr, u"Vellmora: "_s + health.text());
    if (!end.brokerFailed)
        publishHealth(settingsFile, health, end.mqtt, quiet);
}

} // namespace vellmora
