#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <map>
#include <memory>

struct mosquitto;

namespace vellmora::test {

struct MqttClientOptions
{
    // Empty: an anonymous client.
    QString user;
    QString password;
    // Non-empty: TLS, trusting exactly the certificates in this PEM file.
    QString caFile;
};

// An MQTT subscriber that looks at what a broker keeps: a test proves what
// the program published by what a client connecting later is given, as Home
// Assistant would be given it. Everything runs on the caller's thread; every
// wait is bounded.
class MqttRetainedReader
{
public:
    // Connects to 127.0.0.1:port. Throws std::runtime_error with the broker's
    // or the library's reason (not authorised, a certificate not trusted, no
    // broker) when the connection is not accepted within 5 s.
    explicit MqttRetainedReader(quint16 port, const MqttClientOptions &options = {});
    ~MqttRetainedReader();

    MqttRetainedReader(const MqttRetainedReader &) = delete;
    MqttRetainedReader &operator=(const MqttRetainedReader &) = delete;

    // The retained messages under topicFilter ("#", "homeassistant/#"):
    // topic to payload. The broker sends them right after the subscription,
    // so the reading ends once none came for quiet, and after cap at the
    // latest. Throws std::runtime_error when the connection fails meanwhile.
    std::map<QString, QByteArray>
    read(const QString &topicFilter,
         std::chrono::milliseconds quiet = std::chrono::milliseconds(300),
         std::chrono::milliseconds cap = std::chrono::seconds(3));

    // Publishes a retained message and waits for the broker's PUBACK, at most
    // 5 s: what a broker held before the program came. Throws
    // std::runtime_error when the broker does not take it.
    void publishRetained(const QString &topic, const QByteArray &payload);

private:
    struct Deleter
    {
        void operator()(mosquitto *client) const noexcept;
    };
    struct State;

    // One round of the client's network work; throws when the link is gone.
    void step(std::chrono::milliseconds slice);

    std::unique_ptr<State> m_state;
    std::unique_ptr<mosquitto, Deleter> m_client;
};

} // namespace vellmora::test
