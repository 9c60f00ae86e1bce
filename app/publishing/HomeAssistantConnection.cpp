/*
 * Opens a WebSocket to Home Assistant, logs in with the token and then trades commands for
 * results. The constructor goes through the login in the protocol's order, so an object that
 * exists is ready for command. What arrives passes through next, which unpacks frames into the
 * queue m_received and hands out one message at a time. Transfer errors caught on connecting,
 * sending and receiving leave through fail as EPublishError, with the target's name in front.
 */
#include "HomeAssistantConnection.h"

#include "Exceptions.h"
#include "TransferError.h"
#include "WebSocketClient.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype kMaxShownText = 120;

// A missing type, or one that is not a string, gives an empty string, so callers can compare
// without checking first.
QString typeOf(const QJsonObject &message)
{
    return message.value("type"_L1).toString();
}

} // namespace

QUrl HomeAssistantConnection::webSocketUrl(const QString &url)
{
    QUrl result(url);
    result.setScheme(result.scheme() == "https"_L1 ? u"wss"_s : u"ws"_s);
    // Trailing slashes go before the endpoint is added: "/ha/" becomes "/ha/api/websocket", while
    // "/" and an empty path both become "/api/websocket".
    QString path = result.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    result.setPath(path + u"/api/websocket"_s);
    result.setQuery(QString());
    result.setFragment(QString());
    // The URL is quoted in an error message, where a user name or password must not show.
    result.setUserInfo(QString());
    return result;
}

HomeAssistantConnection::HomeAssistantConnection(const HomeAssistantSettings &settings,
                                                 const TlsRoots &roots,
                                                 std::chrono::milliseconds limit)
    : m_target(u"Home Assistant "_s + QUrl(settings.url).toString(QUrl::RemoveUserInfo)),
      m_limit(limit)
{
    const QUrl url = webSocketUrl(settings.url);
    try {
        m_socket = std::make_unique<WebSocketClient>(url, roots, deadline());
    } catch (const ETransferError &error) {
        fail(error.message());
    }

    const QJsonObject greeting = next(u"waiting for its greeting"_s);
    // The token is sent only after this greeting, so a server that begins with something else does
    // not get it.
    if (typeOf(greeting) != "auth_required"_L1)
        fail(u"it does not speak Home Assistant's WebSocket API at %1 (it began with '%2')"_s.arg(
            url.toString(), typeOf(greeting)));
    m_version = greeting.value("ha_version"_L1).toString();
    send(QJsonObject{{u"type"_s, u"auth"_s}, {u"access_token"_s, settings.token}});
    const QJsonObject answer = next(u"waiting for the access token to be accepted"_s);
    if (typeOf(answer) == "auth_invalid"_L1)
        fail(u"the access token was refused (%1); make a long-lived access token on your "
             u"Home Assistant profile"_s.arg(answer.value("message"_L1).toString()));
    if (typeOf(answer) != "auth_ok"_L1)
        fail(u"it does not speak Home Assistant's WebSocket API (it answered '%1' to the "
             u"access token)"_s.arg(typeOf(answer)));
}

HomeAssistantConnection::~HomeAssistantConnection() = default;

void HomeAssistantConnection::fail(const QString &why) const
{
    throw EPublishError(m_target + u": "_s + why);
}

std::chrono::steady_clock::time_point HomeAssistantConnection::deadline() const
{
    // Counted from the moment of the call, so each connect, send or receive starts with the full
    // limit.
    return std::chrono::steady_clock::now() + m_limit;
}

void HomeAssistantConnection::send(const QJsonObject &message)
{
    try {
        m_socket->sendText(QJsonDocument(message).toJson(QJsonDocument::Compact), deadline());
    } catch (const ETransferError &error) {
        fail(error.message());
    }
}

QJsonObject HomeAssistantConnection::next(const QString &doing)
{
    // Messages left over from an earlier frame are served before the socket is read. An empty
    // array adds none, so the loop reads on.
    while (m_received.empty()) {
        WebSocketClient::Received received;
        try {
            received = m_socket->receive(deadline());
        } catch (const ETransferError &error) {
            fail(error.message() + u" while "_s + doing);
        }
        switch (received.kind) {
        // fail does not return, so neither this case nor the next falls through.
        case WebSocketClient::Received::Kind::Closed:
            fail(u"it closed the connection while "_s + doing);
        case WebSocketClient::Received::Kind::TimedOut:
            // The limit is shown in seconds, with a fraction where it has one: 10000 ms as "10",
            // 2500 ms as "2.5".
            fail(u"no answer within %1 s while %2"_s.arg(
                QString::number(static_cast<double>(m_limit.count()) / 1000.0), doing));
        case WebSocketClient::Received::Kind::Text:
            break;
        }
        const QJsonDocument document = QJsonDocument::fromJson(received.text);
        // Some versions put several replies into one frame.
        if (document.isArray()) {
            for (const QJsonValue &value : document.array())
                m_received.push_back(value.toObject());
        } else if (document.isObject()) {
            m_received.push_back(document.object());
        } else {
            // Text that is not JSON becomes a message whose type is its first 120 bytes, so that
            // the login's errors can quote what the server said.
            m_received.push_back(
                {{u"type"_s, QString::fromUtf8(received.text.left(kMaxShownText))}});
        }
    }
    QJsonObject message = std::move(m_received.front());
    m_received.pop_front();
    return message;
}

QJsonValue HomeAssistantConnection::command(QJsonObject message)
{
    const QString type = typeOf(message);
    // Ids start at 1 and grow by one, as Home Assistant expects within a session; an id the caller
    // put into message is overwritten.
    const qint64 id = ++m_lastId;
    message.insert(u"id"_s, id);
    send(message);
    const QString doing = u"waiting for the answer to %1"_s.arg(type);
    for (;;) {
        // A message without an id reads as 0, which no command has, so it is passed over as well.
        const QJsonObject answer = next(doing);
        // Events of subscriptions and pongs are not this command's answer.
        if (answer.value("id"_L1).toInteger() != id || typeOf(answer) != "result"_L1)
            continue;
        // A result without "success" reads as false and is reported as a failure.
        if (answer.value("success"_L1).toBool())
            return answer.value("result"_L1);
        const QJsonObject error = answer.value("error"_L1).toObject();
        const QString code = error.value("code"_L1).toString();
        if (code == "unauthorized"_L1)
            fail(u"%1 was refused: the access token's user is not an administrator, and Home "
                 u"Assistant takes statistics from administrators alone"_s.arg(type));
        const QString text = error.value("message"_L1).toString();
        // The code stands in where the server sent no message text.
        fail(u"%1 failed: %2"_s.arg(type, text.isEmpty() ? code : text));
    }
}

} // namespace vellmora
