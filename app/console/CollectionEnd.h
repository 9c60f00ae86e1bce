#pragma once

#include "PublishingSettings.h"

#include <QDate>
#include <QString>
#include <optional>

namespace vellmora {

class Clock;
struct AppSettings;

// How one --collect ended, as its status file keeps it.
struct CollectionEnd
{
    int exitCode = 0;
    int daysAdded = 0;
    QString message; // the run's failure, or the publishing's for exit code 3
    // The newest day the run did not collect, and why.
    QDate notCollectedDay;
    QString notCollectedReason;
    // The run's publishing did not reach the MQTT broker: no second try.
    bool brokerFailed = false;
    // The broker as the run's publishing read it, its password from the key
    // store included: the health goes there without asking the store again.
    std::optional<MqttSettings> mqtt{};
};

// After a --collect that got the history's lock: writes the status file,
// carrying on what the runs before counted; shows a desktop notice once for
// each new trouble of the collection's health, remembered in the status
// file; prints the health on standard error while it is bad, unless quiet;
// and hands it on to Home Assistant where MQTT is on, a failed run's too.
// Never raises and never changes the run's exit code: what fails here only
// leaves less told.
void concludeCollection(const QString &settingsFile, const AppSettings &settings,
                        const CollectionEnd &end, bool quiet, const Clock &clock);

} // namespace vellmora
