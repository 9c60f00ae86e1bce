#pragma once

#include "PublishingSettings.h"
#include "TlsRoots.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <chrono>
#include <deque>
#include <memory>

namespace vellmora {

class WebSocketClient;

// A session on Home Assistant's WebSocket API (/api/websocket): it connects,
// waits for "auth_required", authenticates with the token and then sends one
// command at a time, each with the next id, waiting for its result, each wait
// within the limit. wss is verified against roots as the device's https is.
class HomeAssistantConnection
{
public:
    static constexpr std::chrono::milliseconds kLimit{10'000};

    // Connected and authenticated; raises EPublishError naming Home
    // Assistant and why: no connection, a server that does not speak its
    // protocol, a refused token, no answer within the limit.
    HomeAssistantConnection(const HomeAssistantSettings &settings, const TlsRoots &roots,
                            std::chrono::milliseconds limit = kLimit);
    ~HomeAssistantConnection();

    HomeAssistantConnection(const HomeAssistantConnection &) = delete;
    HomeAssistantConnection &operator=(const HomeAssistantConnection &) = delete;

    // "Home Assistant http://ha.home:8123", for messages.
    const QString &targetName() const { return m_target; }
    // The server's version, as "auth_required" told it.
    const QString &version() const { return m_version; }

    // Sends message with the next id and answers its result. Raises
    // EPublishError when the server answers success false (with its
    // error.message; a user who is no administrator said as such), closes or
    // does not answer within the limit.
    QJsonValue command(QJsonObject message);

    // The WebSocket URL for Home Assistant's URL: ws or wss, its path with
    // "/api/websocket" appended.
    static QUrl webSocketUrl(const QString &url);

private:
    // The next message from the server; raises EPublishError after the
    // limit, or when the connection ends or fails, saying while doing what.
    QJsonObject next(const QString &doing);
    void send(const QJsonObject &message);
    std::chrono::steady_clock::time_point deadline() const;
    [[noreturn]] void fail(const QString &why) const;

    QString m_target;
    QString m_version;
    std::chrono::milliseconds m_limit;
    std::unique_ptr<WebSocketClient> m_socket;
    std::deque<QJsonObject> m_received;
    qint64 m_lastId = 0;
};

} // namespace vellmora
