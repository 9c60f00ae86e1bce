/*
 * Speaks the client side of a WebSocket over a connection that libcurl makes and then hands over.
 * The constructor connects, with TLS for wss, sends the HTTP upgrade and checks the answer, so a
 * constructed object is ready for messages. After that all reading goes through receiveSome(), and
 * sendAll() carries what is sent except the destructor's farewell; both try first and wait on the
 * socket only when libcurl reports that it would block. Received bytes collect in m_reader, from
 * which receive() takes whole messages, answering pings and a close on the way.
 */
#include "WebSocketClient.h"

#include "Exceptions.h"
#include "TransferError.h"

#include <QList>
#include <QRandomGenerator>
#include <algorithm>
#include <array>

namespace vellmora {

using WebSocketFrames::Opcode;

namespace {

// The answer to the upgrade is a short head; a server that sends more is no
// WebSocket server.
constexpr qsizetype kMaxHandshake = 16 * 1024;
constexpr qsizetype kReceiveChunk = 64 * 1024;

// The protocol wants a fresh, unpredictable mask for each client frame, hence the system's random
// source. The lowest byte comes first: 0x04030201 gives 1, 2, 3, 4.
std::array<std::uint8_t, 4> newMask()
{
    const quint32 bits = QRandomGenerator::system()->generate();
    return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
            static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
}

// Rounds up and stays between 1 ms and an hour. A 0 would make libcurl use its default connect
// timeout instead of a short one, and the upper bound of 3,600,000 fits the int that waitFor()
// casts to.
long milliseconds(std::chrono::steady_clock::duration left)
{
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<long>(std::clamp<decltype(ms)>(ms, 1, 60 * 60 * 1000));
}

// The value of header name in the head's lines, or empty.
QByteArray headerValue(const QList<QByteArray> &lines, QByteArrayView name)
{
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0 && lines[i].first(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return lines[i].sliced(colon + 1).trimmed();
    }
    return {};
}

bool hasToken(const QByteArray &value, QByteArrayView token)
{
    // A header may list several tokens, as in "Connection: keep-alive, Upgrade".
    const QList<QByteArray> tokens = value.split(',');
    return std::any_of(tokens.begin(), tokens.end(), [token](const QByteArray &item) {
        return item.trimmed().compare(token, Qt::CaseInsensitive) == 0;
    });
}

} // namespace

WebSocketClient::WebSocketClient(const QUrl &url, const TlsRoots &roots, Deadline deadline)
    : m_roots(roots), m_multi(curl_multi_init())
{
    if (!m_multi)
        throw EOutOfResources(QStringLiteral("Out of system resources"));
    const bool tls = url.scheme() == QLatin1StringView("wss");
    if (!tls && url.scheme() != QLatin1StringView("ws"))
        throw ETransferError(QStringLiteral("%1 is no ws:// or wss:// URL").arg(url.toString()));
    const int port = url.port(tls ? 443 : 80);
    const QString host = url.host(QUrl::FullyEncoded);
    // Only an IPv6 address has a colon in its host, and it needs brackets before a port can
    // follow: "[::1]:80".
    const bool ipv6 = host.contains(u':');
    m_where = (ipv6 ? u'[' + host + u']' : host) + u':' + QString::number(port);

    // libcurl makes the connection and its TLS handshake, and leaves the
    // rest to us.
    const QByteArray where = QByteArray(tls ? "https://" : "http://") + m_where.toLatin1() + '/';
    m_curl.set(CURLOPT_URL, where.constData());
    // perform() returns once the connection stands, without sending a request; curl_easy_send and
    // curl_easy_recv then work on it.
    m_curl.set(CURLOPT_CONNECT_ONLY, 1L);
    m_curl.set(CURLOPT_PROTOCOLS_STR, "http,https");
    // The empty string also overrides proxies set in the environment.
    m_curl.set(CURLOPT_PROXY, "");
    m_curl.set(CURLOPT_NOSIGNAL, 1L);
    // The same deadline bounds the upgrade, so time spent connecting is taken from it.
    m_curl.set(CURLOPT_CONNECTTIMEOUT_MS,
               milliseconds(deadline - std::chrono::steady_clock::now()));
    m_curl.set(CURLOPT_SSL_VERIFYPEER, 1L);
    m_curl.set(CURLOPT_SSL_VERIFYHOST, 2L);
    m_curl.set(CURLOPT_SSLVERSION, long{CURL_SSLVERSION_TLSv1_2});
    // libcurl may now hold a pointer into these roots, which therefore have to live as long as
    // m_curl.
    m_roots.applyTo(m_curl);
    if (const CURLcode result = m_curl.perform(); result != CURLE_OK)
        failed(result, QStringLiteral("connecting"));
    // waitFor() needs the bare socket, as libcurl does not wait by itself on such a connection.
    if (curl_easy_getinfo(m_curl.get(), CURLINFO_ACTIVESOCKET, &m_socket) != CURLE_OK ||
        m_socket == CURL_SOCKET_BAD)
        throw ETransferError(QStringLiteral("no connection to %1").arg(m_where));
    handshake(url, deadline);
}

WebSocketClient::~WebSocketClient()
{
    // A close frame may go out only once, and receive() or send() may have sent it already.
    if (m_closeSent || m_socket == CURL_SOCKET_BAD)
        return;
    // 1000, a normal closure; a server that does not take it at once does
    // without.
    const QByteArray frame = WebSocketFrames::clientFrame(Opcode::Close, "\x03\xE8", newMask());
    // One direct attempt instead of sendAll(), which could wait or throw, and a destructor must do
    // neither.
    std::size_t sent = 0;
    (void)curl_easy_send(m_curl.get(), frame.constData(), static_cast<std::size_t>(frame.size()),
                         &sent);
}

// Every branch throws, and callers rely on it: receiveSome() would otherwise go on to wait and
// retry. The flag true marks the cases that count as an unreachable device; a rejected certificate
// is not one, since a server did answer.
void WebSocketClient::failed(CURLcode result, const QString &doing) const
{
    switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
        throw ETransferError(QStringLiteral("could not resolve the name of %1").arg(m_where),
                             true);
    case CURLE_COULDNT_CONNECT:
        throw ETransferError(QStringLiteral("could not connect to %1").arg(m_where), true);
    case CURLE_OPERATION_TIMEDOUT:
        throw ETransferError(QStringLiteral("no connection to %1 in time").arg(m_where), true);
    case CURLE_PEER_FAILED_VERIFICATION:
        throw ETransferError(QStringLiteral("its certificate is not trusted"));
    default:
        throw ETransferError(QStringLiteral("%1 failed while %2: %3")
                                 .arg(m_where, doing,
                                      QString::fromUtf8(curl_easy_strerror(result))));
    }
}

bool WebSocketClient::waitFor(Wait what, Deadline deadline) const
{
    const auto left = deadline - std::chrono::steady_clock::now();
    // Has to come before milliseconds(), which turns no time left into 1 ms and would keep the
    // caller's loop running past the deadline.
    if (left <= std::chrono::steady_clock::duration::zero())
        return false;
    curl_waitfd socket{m_socket, static_cast<short>(what == Wait::Read ? CURL_WAIT_POLLIN
                                                                        : CURL_WAIT_POLLOUT),
                       0};
    int ready = 0;
    if (curl_multi_wait(m_multi.get(), &socket, 1, static_cast<int>(milliseconds(left)),
                        &ready) != CURLM_OK)
        throw ETransferError(QStringLiteral("cannot wait for %1").arg(m_where));
    // Also after a timeout: the caller tries once more and then looks at
    // the clock.
    return true;
}

void WebSocketClient::sendAll(QByteArrayView bytes, Deadline deadline)
{
    while (!bytes.isEmpty()) {
        std::size_t sent = 0;
        const CURLcode result = curl_easy_send(m_curl.get(), bytes.data(),
                                               static_cast<std::size_t>(bytes.size()), &sent);
        if (result == CURLE_AGAIN) {
            if (!waitFor(Wait::Write, deadline))
                throw ETransferError(QStringLiteral("%1 took nothing more in time").arg(m_where));
            continue;
        }
        if (result != CURLE_OK)
            failed(result, QStringLiteral("sending"));
        // libcurl may take only part: of 100 bytes with 40 sent, the next round offers the
        // remaining 60.
        bytes = bytes.sliced(static_cast<qsizetype>(sent));
    }
}

// Gives the number of bytes read, 0 when the server has closed the connection, or -1 when the
// deadline passed with nothing to read.
qsizetype WebSocketClient::receiveSome(char *data, qsizetype size, Deadline deadline)
{
    for (;;) {
        std::size_t received = 0;
        // Read before waiting: with TLS, decrypted bytes can already lie inside the library while
        // the socket itself shows nothing new.
        const CURLcode result =
            curl_easy_recv(m_curl.get(), data, static_cast<std::size_t>(size), &received);
        if (result == CURLE_OK)
            return static_cast<qsizetype>(received);
        if (result != CURLE_AGAIN)
            failed(result, QStringLiteral("receiving"));
        if (!waitFor(Wait::Read, deadline))
            return -1;
    }
}

void WebSocketClient::handshake(const QUrl &url, Deadline deadline)
{
    // Sixteen random bytes, 24 characters in Base64, new for each connection; the server's
    // Sec-WebSocket-Accept is checked against them below.
    std::array<quint32, 4> nonce{};
    QRandomGenerator::system()->fillRange(nonce.data(), nonce.size());
    const QByteArray key =
        QByteArray(reinterpret_cast<const char *>(nonce.data()), sizeof nonce).toBase64();
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    const QByteArray defaultPort = url.scheme() == QLatin1StringView("wss") ? ":443" : ":80";
    QByteArray host = m_where.toLatin1();
    // m_where always ends in a port, so only a default port is cut: for ws, "meter:80" becomes
    // "meter" and "meter:8080" stays.
    if (host.endsWith(defaultPort))
        host.chop(defaultPort.size());
    sendAll("GET " + target + " HTTP/1.1\r\nHost: " + host +
                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                "\r\nSec-WebSocket-Version: 13\r\n\r\n",
            deadline);

    // Keeps a user name and password out of the error texts below.
    const QString shown = url.toString(QUrl::RemoveUserInfo);
    QByteArray answer;
    qsizetype headEnd = -1;
    while (headEnd < 0) {
        std::array<char, 4096> chunk{};
        const qsizetype got = receiveSome(chunk.data(), chunk.size(), deadline);
        if (got < 0)
            throw ETransferError(QStringLiteral("%1 did not answer the upgrade in time").arg(shown));
        if (got == 0)
            throw ETransferError(
                QStringLiteral("%1 closed the connection instead of upgrading it").arg(shown));
        answer.append(chunk.data(), got);
        // Searches everything received so far, because the empty line can be split between two
        // reads.
        headEnd = answer.indexOf("\r\n\r\n");
        if (headEnd < 0 && answer.size() > kMaxHandshake)
            throw ETransferError(QStringLiteral("%1 answers with no WebSocket").arg(shown));
    }
    const QList<QByteArray> lines = answer.first(headEnd).split('\n');
    const QList<QByteArray> status = lines.front().trimmed().split(' ');
    // "HTTP/1.1 101 Switching Protocols" passes; any other status means that the server stays with
    // plain HTTP.
    if (status.size() < 2 || !status[0].startsWith("HTTP/") || status[1] != "101") {
        const QByteArray said = lines.front().trimmed().left(80);
        throw ETransferError(QStringLiteral("%1 answers \"%2\" instead of a WebSocket")
                                 .arg(shown, QString::fromLatin1(said)));
    }
    // The accept value is derived from this key, so a stale or canned answer does not match. It is
    // Base64 and compared with letter case.
    if (!hasToken(headerValue(lines, "Upgrade"), "websocket") ||
        !hasToken(headerValue(lines, "Connection"), "upgrade") ||
        headerValue(lines, "Sec-WebSocket-Accept") != WebSocketFrames::acceptFor(key))
        throw ETransferError(
            QStringLiteral("%1 answers the upgrade without a WebSocket's headers").arg(shown));
    // An extension may change how frames are to be read, and the request offered none.
    if (!headerValue(lines, "Sec-WebSocket-Extensions").isEmpty())
        throw ETransferError(
            QStringLiteral("%1 chose a WebSocket extension that was not offered").arg(shown));
    // A server may send its first message right behind the head.
    m_reader.feed(QByteArrayView(answer).sliced(headEnd + 4));
}

void WebSocketClient::send(Opcode opcode, QByteArrayView payload, Deadline deadline)
{
    sendAll(WebSocketFrames::clientFrame(opcode, payload, newMask()), deadline);
    // Set only after the whole frame is out; receive() and the destructor check it before sending
    // a close of their own.
    if (opcode == Opcode::Close)
        m_closeSent = true;
}

void WebSocketClient::sendText(QByteArrayView utf8, Deadline deadline)
{
    send(Opcode::Text, utf8, deadline);
}

// Returns at the first text message, at the end of the connection or at the deadline. After
// TimedOut the caller may call again: bytes of an unfinished message stay in m_reader.
WebSocketClient::Received WebSocketClient::receive(Deadline deadline)
{
    QByteArray chunk(kReceiveChunk, Qt::Uninitialized);
    for (;;) {
        // Messages already read come first; they may have arrived behind the upgrade's head, and
        // waiting for new bytes could hold them back.
        while (m_reader.hasMessage()) {
            WebSocketFrames::Message message = m_reader.take();
            switch (message.opcode) {
            case Opcode::Text:
                return {Received::Kind::Text, std::move(message.payload)};
            case Opcode::Ping:
                // A pong has to carry the payload of the ping it answers.
                send(Opcode::Pong, message.payload, deadline);
                break;
            case Opcode::Close:
                // The first two bytes are the status code, which is echoed without the reason
                // text.
                try {
                    if (!m_closeSent)
                        send(Opcode::Close, message.payload.left(2), deadline);
                } catch (const ETransferError &) {
                    // Closed either way; the answer is only a courtesy.
                }
                return {Received::Kind::Closed, {}};
            // Other kinds, such as a pong, are dropped and the loop goes on.
            default:
                break;
            }
        }
        const qsizetype got = receiveSome(chunk.data(), chunk.size(), deadline);
        if (got < 0)
            return {Received::Kind::TimedOut, {}};
        // The server hung up without a close frame; the caller sees the same result as after a
        // proper one.
        if (got == 0)
            return {Received::Kind::Closed, {}};
        m_reader.feed(QByteArrayView(chunk).first(got));
    }
}

} // namespace vellmora
