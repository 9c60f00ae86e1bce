#include "HomeAssistantConnection.h"

#include "Exceptions.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QtWebSockets/QWebSocket>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype kMaxShownText = 120;

// Qt 6.4's name of the signal that later versions call errorOccurred.
const auto kSocketError = qOverload<QAbstractSocket::SocketError>(&QWebSocket::error);

QString typeOf(const QJsonObject &message)
{
    return message.value("type"_L1).toString();
}

} // namespace

QUrl HomeAssistantConnection::webSocketUrl(const QString &url)
{
    QUrl result(url);
    result.setScheme(result.scheme() == "https"_L1 ? u"wss"_s : u"ws"_s);
    QString path = result.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    result.setPath(path + u"/api/websocket"_s);
    result.setQuery(QString());
    result.setFragment(QString());
    result.setUserInfo(QString());
    return result;
}

HomeAssistantConnection::HomeAssistantConnection(const HomeAssistantSettings &settings,
                                                 const TlsRoots &roots,
                                                 std::chrono::milliseconds limit)
    : m_target(u"Home Assistant "_s + QUrl(settings.url).toString(QUrl::RemoveUserInfo)),
      m_url(settings.url), m_limit(limit)
{
    // A thread that Qt did not start (the window's publishing thread) gets
    // its event dispatcher with its first event loop; the socket's notifiers
    // must find one when they are made.
    {
        const QEventLoop dispatcherFirst;
    }
    m_socket = std::make_unique<QWebSocket>();
    QWebSocket *socket = m_socket.get();
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this](const QString &text) {
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        // Some versions put several replies into one frame.
        if (document.isArray()) {
            for (const QJsonValue &value : document.array())
                m_received.push_back(value.toObject());
        } else if (document.isObject()) {
            m_received.push_back(document.object());
        } else {
            m_received.push_back({{u"type"_s, text.left(kMaxShownText)}});
        }
    });
    QObject::connect(socket, kSocketError, socket, [this, socket] {
        if (m_error.isEmpty()) {
            m_error = socket->errorString();
            // A web server that is no Home Assistant answers the upgrade
            // with a page; Qt names its own function before the status.
            const QLatin1StringView handshake("processHandshake: ");
            if (const qsizetype at = m_error.indexOf(handshake); at >= 0)
                m_error = u"it is not Home Assistant, or the URL is wrong: %1 answers \"%2\""_s.arg(
                    webSocketUrl(m_url).toString(), m_error.sliced(at + handshake.size()));
        }
        m_closed = true;
    });
    QObject::connect(socket, &QWebSocket::sslErrors, socket, [this](const QList<QSslError> &) {
        m_error = u"its certificate is not trusted"_s;
    });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [this] { m_closed = true; });

    const QUrl url = webSocketUrl(settings.url);
    if (url.scheme() == "wss"_L1) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        if (!roots.onlyFile().isEmpty())
            tls.setCaCertificates(QSslCertificate::fromPath(roots.onlyFile()));
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        socket->setSslConfiguration(tls);
    }
    socket->open(url);

    const QJsonObject greeting = next(u"waiting for its greeting"_s);
    if (typeOf(greeting) != "auth_required"_L1)
        fail(u"it does not speak Home Assistant's WebSocket API at %1 (it began with '%2')"_s.arg(
            url.toString(), typeOf(greeting)));
    m_version = greeting.value("ha_version"_L1).toString();
    socket->sendTextMessage(QString::fromUtf8(
        QJsonDocument(QJsonObject{{u"type"_s, u"auth"_s}, {u"access_token"_s, settings.token}})
            .toJson(QJsonDocument::Compact)));
    const QJsonObject answer = next(u"waiting for the access token to be accepted"_s);
    if (typeOf(answer) == "auth_invalid"_L1)
        fail(u"the access token was refused (%1); make a long-lived access token on your "
             u"Home Assistant profile"_s.arg(answer.value("message"_L1).toString()));
    if (typeOf(answer) != "auth_ok"_L1)
        fail(u"it does not speak Home Assistant's WebSocket API (it answered '%1' to the "
             u"access token)"_s.arg(typeOf(answer)));
}

HomeAssistantConnection::~HomeAssistantConnection()
{
    m_socket->abort();
}

void HomeAssistantConnection::fail(const QString &why) const
{
    throw EPublishError(m_target + u": "_s + why);
}

QJsonObject HomeAssistantConnection::next(const QString &doing)
{
    if (m_received.empty() && !m_closed) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        const auto quitOnNews = [&] {
            if (!m_received.empty() || m_closed)
                loop.quit();
        };
        QObject::connect(m_socket.get(), &QWebSocket::textMessageReceived, &loop, quitOnNews,
                         Qt::QueuedConnection);
        QObject::connect(m_socket.get(), &QWebSocket::disconnected, &loop, quitOnNews,
                         Qt::QueuedConnection);
        QObject::connect(m_socket.get(), kSocketError, &loop, quitOnNews, Qt::QueuedConnection);
        timer.start(m_limit);
        loop.exec();
    }
    if (!m_received.empty()) {
        QJsonObject message = std::move(m_received.front());
        m_received.pop_front();
        return message;
    }
    if (m_closed)
        fail(m_error.isEmpty() ? u"it closed the connection while "_s + doing : m_error);
    fail(u"no answer within %1 s while %2"_s.arg(
        QString::number(static_cast<double>(m_limit.count()) / 1000.0), doing));
}

QJsonValue HomeAssistantConnection::command(QJsonObject message)
{
    const QString type = typeOf(message);
    const qint64 id = ++m_lastId;
    message.insert(u"id"_s, id);
    m_socket->sendTextMessage(
        QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    const QString doing = u"waiting for the answer to %1"_s.arg(type);
    for (;;) {
        const QJsonObject answer = next(doing);
        // Events of subscriptions and pongs are not this command's answer.
        if (answer.value("id"_L1).toInteger() != id || typeOf(answer) != "result"_L1)
            continue;
        if (answer.value("success"_L1).toBool())
            return answer.value("result"_L1);
        const QJsonObject error = answer.value("error"_L1).toObject();
        const QString code = error.value("code"_L1).toString();
        if (code == "unauthorized"_L1)
            fail(u"%1 was refused: the access token's user is not an administrator, and Home "
                 u"Assistant takes statistics from administrators alone"_s.arg(type));
        const QString text = error.value("message"_L1).toString();
        fail(u"%1 failed: %2"_s.arg(type, text.isEmpty() ? code : text));
    }
}

} // namespace vellmora
