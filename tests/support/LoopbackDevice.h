#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <memory>

namespace vellmora::test {

// What the device sends back for one request: a script of steps played in
// order on the connection once the request head has been read. When the
// script ends without close() or reset(), the connection is closed gracefully.
//
//   Response::ok("4711;0.5\n")                         200 with Content-Length
//   Response::status(404, "Not Found\n")               any status, text body
//   Response::raw("HTTP/1.1 200 OK\r\n\r\n").then("part").pause(50ms).then("rest")
//   Response::ok(body).after(2s)                       a slow device
class Response
{
public:
    struct Step
    {
        enum class Kind
        {
            Send,
            Pause,
            Close,
            Reset
        };
        Kind kind = Kind::Send;
        QByteArray bytes;                     // Send
        std::chrono::milliseconds duration{}; // Pause
    };

    // 200 with Content-Type and Content-Length.
    static Response ok(QByteArray body, QByteArray contentType = "text/plain");
    // The status line for code with its usual reason, then Content-Type
    // text/plain and Content-Length (none for 1xx, 204 and 304) and body.
    static Response status(int code, QByteArray body = {});
    // Exactly these bytes.
    static Response raw(QByteArray bytes);

    Response &then(QByteArray bytes);
    Response &pause(std::chrono::milliseconds duration);
    // A graceful close (FIN) that ends the script.
    Response &close();
    // An abortive close (RST) that ends the script.
    Response &reset();
    // Waits this long before the first step.
    Response &after(std::chrono::milliseconds delay);

    const QList<Step> &steps() const { return m_steps; }

private:
    Response() = default;
    QList<Step> m_steps;
};

// A scripted HTTP device on the loopback interface: it listens on 127.0.0.1
// (or [::1]) on a free port from construction to destruction, serves each
// connection in a thread of its own, plays the response scripted for the
// request's target (a plain 404 for any other target) and records every
// request's exact bytes. serve() may be called while it runs. Every wait
// inside is bounded, and the destructor stops pauses and stalled connections.
class LoopbackDevice
{
public:
    struct Options
    {
        bool ipv6 = false; // listen on [::1]
        quint16 port = 0;  // 0: any free port
        // Both set: speak TLS (https) with this certificate and key (PEM).
        QByteArray certificatePem;
        QByteArray privateKeyPem;
    };

    // Throws std::runtime_error when it cannot listen.
    LoopbackDevice();
    explicit LoopbackDevice(const Options &options);
    ~LoopbackDevice();

    LoopbackDevice(const LoopbackDevice &) = delete;
    LoopbackDevice &operator=(const LoopbackDevice &) = delete;

    quint16 port() const;
    // "http://127.0.0.1:PORT/", "https://[::1]:PORT/" and so on.
    QString baseUrl() const;

    // Plays response for every later request whose target, as it stands in
    // the request line, is target ("/data/data_2026-12-15.csv").
    void serve(const QByteArray &target, Response response);

    // The bytes of each request head received so far, in order.
    QList<QByteArray> requests() const;
    // The target of each request received so far, in order.
    QList<QByteArray> requestedTargets() const;
    // Connections accepted so far, with or without a request.
    int connectionCount() const;

    // Waits until count requests have come; false when timeout ran out first.
    bool waitForRequests(qsizetype count, std::chrono::milliseconds timeout) const;

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace vellmora::test
