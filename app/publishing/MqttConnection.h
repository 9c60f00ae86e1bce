#pragma once

#include "HomeAssistantPayloads.h"
#include "PublishingSettings.h"
#include "TlsRoots.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace vellmora {

// One MQTT 3.1.1 session with the broker of settings, driven by whoever owns
// it (no thread of libmosquitto's): the constructor and every call return
// within the limit, so a broker that does not answer never holds a timer's
// run. TLS verifies the broker's certificate and name against roots (the
// device's trusted roots, or CAFile).
class MqttConnection
{
public:
    static constexpr std::chrono::milliseconds kLimit{10'000};

    // Connects and waits for the broker's acceptance. Raises EPublishError
    // naming the broker and why: no connection, a refused login, a
    // certificate that is not trusted, no answer within limit.
    MqttConnection(const MqttSettings &settings, const TlsRoots &roots,
                   std::chrono::milliseconds limit = kLimit);
    ~MqttConnection();

    MqttConnection(const MqttConnection &) = delete;
    MqttConnection &operator=(const MqttConnection &) = delete;

    // "broker.home:8883", for messages.
    QString brokerName() const;

    // Publishes every message retained with QoS 1 and returns once the broker
    // has acknowledged each; raises EPublishError when it does not within the
    // limit or the connection is lost.
    void publishRetained(const std::vector<MqttMessage> &messages);

    // Messages on topics subscribed to here reach handler while pump() runs.
    using MessageHandler = std::function<void(const QString &topic, const QByteArray &payload)>;
    void subscribe(const QString &topicFilter, MessageHandler handler);

    // Lets the session do its work for at most wait: read and write, keep
    // alive, hand on arrived messages. Raises EPublishError when the
    // connection is lost.
    void pump(std::chrono::milliseconds wait);

    // The socket to watch for reading, or -1 (an event loop's notifier).
    int socket() const;

private:
    static void onConnect(mosquitto *, void *self, int result);
    static void onPublish(mosquitto *, void *self, int messageId);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);
    static void onLog(mosquitto *, void *self, int level, const char *text);

    [[noreturn]] void fail(const QString &why) const;
    // Raises the EPublishError for a result of libmosquitto's.
    [[noreturn]] void failWith(int result) const;
    // Runs the loop until done() or the limit; raises EPublishError with
    // timeoutText when the limit comes first.
    void loopUntil(const std::function<bool()> &done, const QString &timeoutText);
    void loopOnce(std::chrono::milliseconds wait);

    MqttSettings m_settings;
    std::chrono::milliseconds m_limit;
    struct HandleDestroy
    {
        void operator()(mosquitto *handle) const noexcept;
    };
    std::unique_ptr<mosquitto, HandleDestroy> m_handle;
    bool m_answered = false; // the broker's CONNACK arrived
    int m_connackCode = -1;  // its return code
    std::set<int> m_unacknowledged;
    QString m_lastError; // the library's last error, for a failure's text
    std::vector<std::pair<QString, MessageHandler>> m_handlers;
};

} // namespace vellmora
