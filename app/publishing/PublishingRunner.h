#pragma once

#include "HomeAssistantPayloads.h"
#include "Publication.h"
#include "PublishingSettings.h"
#include "TlsRoots.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <optional>
#include <thread>
#include <vector>

namespace vellmora {

// How one publishing after a run went.
struct PublishingOutcome
{
    QDateTime time;                     // when it ended
    std::vector<PublishResult> results; // one per target switched on, MQTT first
    QString failure;     // why no target was tried: a broken setting, a history that cannot be read
    bool mqttOn = false; // the settings switch MQTT on; unknown after a failure

    // What the broker got, when it got it, for Home Assistant's restarts.
    std::optional<MqttSettings> mqtt;
    std::vector<MqttMessage> mqttMessages;

    // No target was switched on: nothing to tell.
    bool isEmpty() const { return results.empty() && failure.isEmpty(); }
    bool ok() const;
    // "Last publishing: 07:12, InfluxDB http://db.home:8086: 1 day sent", the
    // date before the time when it was not on the day of now.
    QString description(const QDateTime &now) const;
};

// Publishes the saved history on a thread of its own after a collection run,
// so that a broker or a database that does not answer never holds up the
// window; each target is bounded by its own limit. The settings and the
// history are read when the publishing starts, not before.
class PublishingRunner : public QObject
{
    Q_OBJECT

public:
    explicit PublishingRunner(QString settingsFile, TlsRoots roots = {}, QObject *parent = nullptr);
    // Waits for a publishing in progress to end.
    ~PublishingRunner() override;

    bool isRunning() const { return m_thread.joinable(); }

    // Publishes historyFile to the targets that the settings file switches
    // on. While a publishing is in progress, one more follows when it ends,
    // so that the newest run is never left out.
    void start(const QString &historyFile);

Q_SIGNALS:
    // A publishing has ended, an empty one when no target was switched on.
    void finished(const vellmora::PublishingOutcome &outcome);

    // From the publishing's thread to the owner's.
    void runEnded(QPrivateSignal);

private:
    void join();

    QString m_settingsFile;
    TlsRoots m_roots;
    std::thread m_thread;
    PublishingOutcome m_outcome; // written by the thread, read after the join
    QString m_nextHistoryFile;   // to publish when the current one ends
};

} // namespace vellmora
