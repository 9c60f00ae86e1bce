#pragma once

#include "CurlEasy.h"
#include "TlsRoots.h"
#include "WebSocketFrames.h"

#include <QByteArray>
#include <QUrl>
#include <chrono>
#include <memory>

namespace vellmora {

// The client end of one WebSocket connection (RFC 6455) to a ws:// or wss://
// URL, on a connection of libcurl's: wss is verified as the device's https
// is, against the trusted roots given and the URL's host. No proxy, no
// extension, text messages of UTF-8 JSON in mind. Every call waits at most
// until the deadline it is given, so nothing hangs on a silent server.
class WebSocketClient
{
public:
    using Deadline = std::chrono::steady_clock::time_point;
    static constexpr qsizetype kMaxMessage = 64 * 1024 * 1024;

    // Connects and completes the opening handshake. Raises ETransferError
    // saying why not: the name, the connection, the certificate, a server
    // that answers the upgrade with something else ("HTTP 404 Not Found"),
    // or the deadline.
    WebSocketClient(const QUrl &url, const TlsRoots &roots, Deadline deadline);
    // Says goodbye with a close frame if that can go out at once.
    ~WebSocketClient();

    WebSocketClient(const WebSocketClient &) = delete;
    WebSocketClient &operator=(const WebSocketClient &) = delete;

    // Raises ETransferError when the connection fails or the deadline passes.
    void sendText(QByteArrayView utf8, Deadline deadline);

    struct Received
    {
        enum class Kind
        {
            Text,
            Closed, // by the server, with a close frame or without one
            TimedOut
        };
        Kind kind = Kind::TimedOut;
        QByteArray text;
    };
    // The next text message. Pings are answered on the way, binary messages
    // and pongs passed over. Raises ETransferError when the connection fails
    // or the server breaks the protocol.
    Received receive(Deadline deadline);

private:
    enum class Wait
    {
        Read,
        Write
    };
    // False when the deadline passed first.
    bool waitFor(Wait what, Deadline deadline) const;
    void sendAll(QByteArrayView bytes, Deadline deadline);
    // Up to size bytes into data: how many, 0 when the server closed the
    // connection, -1 when the deadline passed first.
    qsizetype receiveSome(char *data, qsizetype size, Deadline deadline);
    void handshake(const QUrl &url, Deadline deadline);
    void send(WebSocketFrames::Opcode opcode, QByteArrayView payload, Deadline deadline);
    [[noreturn]] void failed(CURLcode result, const QString &doing) const;

    struct MultiDeleter
    {
        void operator()(CURLM *multi) const noexcept { curl_multi_cleanup(multi); }
    };

    TlsRoots m_roots; // before the handle, which points at them
    CurlEasy m_curl;
    // Waits on the socket the same way on every system.
    std::unique_ptr<CURLM, MultiDeleter> m_multi;
    curl_socket_t m_socket = CURL_SOCKET_BAD;
    QString m_where; // "host:port", for messages
    WebSocketFrames::Reader m_reader{kMaxMessage};
    bool m_closeSent = false;
};

} // namespace vellmora
