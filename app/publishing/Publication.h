#pragma once

#include "ConsumptionSeries.h"
#include "HomeAssistantPayloads.h"
#include "PublishingSettings.h"
#include "TlsRoots.h"

#include <QString>
#include <chrono>
#include <vector>

namespace vellmora {

// How long a publishing waits for another one to let go of the record of
// what was sent and of the status's counts: longer than a whole backfill
// takes, batch by batch, within the database's time limit.
inline constexpr std::chrono::seconds kPublishingLockWait{120};

struct PublishOptions
{
    bool all = false;    // every day to the databases again, not only the new
    bool remove = false; // Home Assistant's sensors taken away; nothing else sent
};

// How one target took a run.
struct PublishResult
{
    QString target;      // "MQTT broker broker.home:1883", "InfluxDB http://db.home:8086"
    QString failure;     // empty when everything arrived
    QString summary;     // what arrived: "730 days sent", "the state of 2026-03-29 published"
    int daysSent = 0;    // points the database got in this run
    int daysDeleted = 0; // points it took back

    bool ok() const { return failure.isEmpty(); }
};

// Hands a history on to the targets that settings switch on, after the
// history is saved: the broker gets Home Assistant's discovery and the state
// of the newest true reading, retained; the database gets every day with a
// true reading that it has not got as it is now (see PublishedDays), in
// batches, and loses the days it got that have none any more. What it took
// is recorded even when a later request fails, so the rest is pending for
// the next run.
class Publication
{
public:
    // historyFile places the record of days sent; currency is the ISO code
    // of the prices (the system locale's when empty).
    Publication(PublishingSettings settings, QString historyFile, TlsRoots roots = {},
                QString currency = {});

    bool isEnabled() const
    {
        return m_settings.mqtt.isEnabled() || m_settings.influx.isEnabled() ||
               m_settings.homeAssistant.isEnabled();
    }
    const PublishingSettings &settings() const { return m_settings; }
    const QString &currency() const { return m_currency; }
    // Targets whose login could not be had: each fails at once, as a
    // refused login would, and is not tried.
    void setUnreadSecrets(UnreadSecrets unread) { m_unread = std::move(unread); }

    // One result per target switched on, MQTT first, Home Assistant's
    // statistics last. Never raises: a target
    // that fails says why in its result, and the others are still tried.
    std::vector<PublishResult> run(const ConsumptionSeries &series,
                                   PublishOptions options = {}) const;

    // What run would send, every secret masked: each MQTT topic with its
    // payload, then the database's URL and line protocol, then Home
    // Assistant's messages.
    QString dryRun(const ConsumptionSeries &series, PublishOptions options = {}) const;

private:
    PublishResult publishMqtt(const ConsumptionSeries &series, PublishOptions options) const;
    PublishResult publishInflux(const ConsumptionSeries &series, PublishOptions options) const;

    PublishingSettings m_settings;
    QString m_historyFile;
    TlsRoots m_roots;
    QString m_currency;
    UnreadSecrets m_unread;
};

// The messages for the broker: the removal of every sensor and the state, or
// the discovery and the newest day's state.
std::vector<MqttMessage> mqttMessages(const MqttSettings &settings, const ConsumptionSeries &series,
                                      bool remove, const QString &currency);

} // namespace vellmora
