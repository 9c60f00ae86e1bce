#pragma once

#include "HomeAssistantPayloads.h"
#include "PublishingSettings.h"
#include "TlsRoots.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace vellmora {

class MqttConnection;

// Home Assistant says "online" on "<DiscoveryPrefix>/status" whenever it
// starts. A broker without persistence that restarted along with it has
// forgotten the retained discovery and state, so they go out again then.
// The session is driven by the event loop of the watcher's thread: its
// socket for what arrives, a timer for the keep-alive. Connecting and
// publishing wait for the broker (bounded by MqttConnection's limit), so the
// watcher belongs on a thread of its own, never the window's.
class HomeAssistantWatcher : public QObject
{
    Q_OBJECT

public:
    explicit HomeAssistantWatcher(TlsRoots roots = {}, QObject *parent = nullptr);
    ~HomeAssistantWatcher() override;

    // After a publishing that reached the broker of settings: keeps the
    // session with it, made anew when there is none or the settings changed,
    // and messages to publish again. A broker that cannot be reached is
    // given up quietly until the next call.
    void watch(const MqttSettings &settings, std::vector<MqttMessage> messages);

    // Ends the session: MQTT was switched off.
    void stop();

    bool isWatching() const { return m_connection != nullptr; }

Q_SIGNALS:
    // Home Assistant came online and got the messages again.
    void republished();
    // The session was lost or could not be made, and why.
    void dropped(const QString &why);

private:
    void connectToBroker();
    void pump();
    void drop(const QString &why);

    TlsRoots m_roots;
    MqttSettings m_settings;
    std::vector<MqttMessage> m_messages;
    std::unique_ptr<MqttConnection> m_connection;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_keepAlive; // a child, so that it moves to the watcher's thread along
    bool m_cameOnline = false;
};

} // namespace vellmora
