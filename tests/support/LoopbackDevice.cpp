/*
 * Answers HTTP requests on a loopback port with prepared responses, plain or over TLS, from
 * threads of its own. An accept thread gives each connection a worker, which reads one request
 * head, records it, looks its target up among the routes and plays the steps of the response
 * found, or of a 404. One mutex guards the routes, the records and the connection count; its
 * condition variable wakes both callers waiting for requests and workers in a pause. Socket waits
 * are cut into short slices so that a stop is noticed soon, and the destructor joins every thread.
 */
#include "LoopbackDevice.h"

#include "LoopbackSocket.h"
#include "OpenSslHandles.h"

#include <QHash>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <stdexcept>
#include <thread>
#include <utility>

namespace vellmora::test {

using namespace std::chrono_literals;

namespace {

// How long one wait for a socket may last before the stop flag is looked at.
constexpr auto kPollSlice = 50ms;
// Bounds for a client that stops talking half-way.
constexpr auto kRequestTimeout = 10s;
constexpr auto kDrainTimeout = 2s;
// Checked before each read, so a head can pass it by one receive buffer: at exactly 65536 bytes
// another 16384 may still be added.
constexpr qsizetype kMaxRequestHead = 64 * 1024;

// A code not listed still gets a valid status line, for example 418 gives "HTTP/1.1 418 Status".
QByteArray reasonPhrase(int code)
{
    switch (code) {
    case 100:
        return "Continue";
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 407:
        return "Proxy Authentication Required";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

SslContextPtr makeTlsContext(const QByteArray &certificatePem, const QByteArray &privateKeyPem)
{
    SslContextPtr ctx(SSL_CTX_new(TLS_server_method()));
    // The BIO reads the caller's bytes in place without copying them; that holds because both BIOs
    // end with this function.
    BioPtr certBio(
        BIO_new_mem_buf(certificatePem.constData(), static_cast<int>(certificatePem.size())));
    BioPtr keyBio(
        BIO_new_mem_buf(privateKeyPem.constData(), static_cast<int>(privateKeyPem.size())));
    if (!ctx || !certBio || !keyBio)
        throw std::runtime_error("cannot set up TLS");
    CertificatePtr cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    KeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    // The certificate goes in first: OpenSSL then checks the key against it and refuses one that
    // does not match.
    if (!cert || !key || SSL_CTX_use_certificate(ctx.get(), cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx.get(), key.get()) != 1)
        throw std::runtime_error("unusable TLS certificate or key");
    // With partial writes SSL_write may return after a part of the chunk, and send() moves on by
    // that count; the second flag lets a retry pass the same bytes from another address.
    SSL_CTX_set_mode(ctx.get(),
                     SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    return ctx;
}

// "GET /a?b=1 HTTP/1.1" gives "/a?b=1": the query belongs to the target, so it must be in the
// route as well. A request line without a space gives an empty target.
QByteArray targetOf(const QByteArray &requestHead)
{
    const QByteArray requestLine = requestHead.left(requestHead.indexOf("\r\n"));
    const QList<QByteArray> words = requestLine.split(' ');
    return words.size() >= 2 ? words[1] : QByteArray();
}

} // namespace

// ---------------------------------------------------------------------------

Response Response::ok(QByteArray body, QByteArray contentType)
{
    return raw("HTTP/1.1 200 OK\r\nContent-Type: " + contentType +
               "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
}

Response Response::status(int code, QByteArray body)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(code) + ' ' + reasonPhrase(code) + "\r\n";
    // HTTP allows no body with 1xx, 204 and 304, so these heads end without a type or length: 204
    // becomes "HTTP/1.1 204 No Content", then the blank line.
    if (code >= 200 && code != 204 && code != 304) {
        head += "Content-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
                "\r\n";
    }
    return raw(head + "\r\n" + body);
}

Response Response::raw(QByteArray bytes)
{
    Response response;
    response.then(std::move(bytes));
    return response;
}

// Every call stays a send step of its own, so a pause() between two of them splits the response at
// that point.
Response &Response::then(QByteArray bytes)
{
    m_steps.append({Step::Kind::Send, std::move(bytes), {}});
    return *this;
}

Response &Response::pause(std::chrono::milliseconds duration)
{
    m_steps.append({Step::Kind::Pause, {}, duration});
    return *this;
}

// Ends the playing of the response: steps added after it are not reached, and the same goes for
// reset().
Response &Response::close()
{
    m_steps.append({Step::Kind::Close, {}, {}});
    return *this;
}

Response &Response::reset()
{
    m_steps.append({Step::Kind::Reset, {}, {}});
    return *this;
}

Response &Response::after(std::chrono::milliseconds delay)
{
    // Goes to the front, before what is there already, so two calls add up: after(10ms) and then
    // after(20ms) wait 30 ms before the first byte.
    m_steps.prepend({Step::Kind::Pause, {}, delay});
    return *this;
}

// ---------------------------------------------------------------------------

class LoopbackDevice::Private
{
public:
    explicit Private(const Options &options);
    ~Private();

    void acceptLoop();
    void serveConnection(Socket socket);

    // One accepted connection, plain or TLS, with every wait bounded by the
    // stop flag.
    class Connection;

    // Sleeps, or returns early (false) when the device stops.
    bool sleepFor(std::chrono::milliseconds duration);
    bool stopping() const { return m_stopping.load(); }

    Options m_options;
    Socket m_listener;
    // Set before the accept thread starts and not changed afterwards, so port() reads it without
    // the lock.
    quint16 m_port = 0;
    SslContextPtr m_tls;

    // Guards m_routes, m_requests, m_targets and m_connections.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    QHash<QByteArray, Response> m_routes;
    // Filled together with m_targets under one lock, so entry i of both lists belongs to the same
    // request.
    QList<QByteArray> m_requests;
    QList<QByteArray> m_targets;
    // Counts accepted connections, also those that fail the handshake or send no head, so it can
    // be larger than the number of requests.
    int m_connections = 0;

    // done is shared by the list entry and the thread, and tells the accept thread which workers
    // it can join without waiting for a response to end.
    struct Worker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Worker> m_workers; // the accept thread's alone until it ends
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
};

class LoopbackDevice::Private::Connection
{
public:
    Connection(Private &device, Socket socket) : m_device(device), m_socket(std::move(socket)) {}

    // The TLS handshake, when the device speaks TLS.
    bool start()
    {
        if (!m_device.m_tls)
            return true;
        m_ssl.reset(SSL_new(m_device.m_tls.get()));
        if (!m_ssl || SSL_set_fd(m_ssl.get(), sslDescriptor(m_socket)) != 1)
            return false;
        const auto deadline = std::chrono::steady_clock::now() + kRequestTimeout;
        while (!m_device.stopping() && std::chrono::steady_clock::now() < deadline) {
            const int result = SSL_accept(m_ssl.get());
            if (result == 1)
                return true;
            if (!waitToRetry(result))
                return false;
        }
        return false;
    }

    // Appends what came; 0 at the end of the stream or on an error, -1 when
    // nothing came within a slice.
    qsizetype receive(QByteArray &into)
    {
        char buffer[16 * 1024];
        // OpenSSL may hold decrypted bytes it has already taken from the socket. The socket then
        // need not become readable again, and waiting for it would leave those bytes lying.
        const bool buffered = m_ssl && SSL_pending(m_ssl.get()) > 0;
        if (!buffered && !waitFor(m_socket, Readiness::Readable, kPollSlice))
            return -1;
        if (m_ssl) {
            const int count = SSL_read(m_ssl.get(), buffer, sizeof buffer);
            if (count > 0) {
                into.append(buffer, count);
                return count;
            }
            // A record that has come only in part is no end of the stream: it counts as nothing
            // yet.
            return retryable(count) ? -1 : 0;
        }
        const qsizetype count = receiveSome(m_socket, buffer, sizeof buffer);
        if (count > 0)
            into.append(buffer, count);
        return count;
    }

    // True once all bytes are handed over. No deadline applies here: a client that does not read
    // holds the worker until the device stops.
    bool send(QByteArrayView bytes)
    {
        while (!bytes.isEmpty()) {
            if (m_device.stopping())
                return false;
            // At most 1 MiB a round, which fits the int of SSL_write and lets the stop flag be
            // looked at in between: 3 MiB take at least three rounds.
            const int chunk = static_cast<int>(std::min<qsizetype>(bytes.size(), 1 << 20));
            qsizetype sent = 0;
            if (m_ssl) {
                const int count = SSL_write(m_ssl.get(), bytes.data(), chunk);
                if (count <= 0 && !waitToRetry(count))
                    return false;
                // After a wait the count is 0 or less, so nothing is cut off and the next round
                // offers the same bytes again, as OpenSSL requires of a retry.
                sent = std::max(count, 0);
            } else {
                if (!waitFor(m_socket, Readiness::Writable, kPollSlice))
                    continue;
                sent = sendSome(m_socket, bytes.data(), chunk);
                if (sent < 0)
                    return false;
            }
            bytes = bytes.sliced(sent);
        }
        return true;
    }

    // Reads the request head; empty when the client sent none in time.
    QByteArray readRequestHead()
    {
        QByteArray head;
        const auto deadline = std::chrono::steady_clock::now() + kRequestTimeout;
        while (!head.contains("\r\n\r\n")) {
            if (m_device.stopping() || std::chrono::steady_clock::now() > deadline ||
                head.size() > kMaxRequestHead)
                return {};
            // Only 0 ends the reading; -1 means an idle slice, and the loop goes on until the
            // deadline.
            if (receive(head) == 0)
                return {};
        }
        // May hold more than the head: the start of a body that came in the same read stays in it
        // and in the record.
        return head;
    }

    // FIN, then wait for the client to close its side, so that no unread byte
    // turns the close into a reset.
    void closeGracefully()
    {
        // Sends the TLS close_notify, so it has to come before the sending side is shut down.
        if (m_ssl)
            SSL_shutdown(m_ssl.get());
        shutdownSending(m_socket);
        const auto deadline = std::chrono::steady_clock::now() + kDrainTimeout;
        QByteArray ignored;
        while (!m_device.stopping() && std::chrono::steady_clock::now() < deadline) {
            if (receive(ignored) == 0)
                break;
            ignored.clear();
        }
        m_socket.reset();
    }

    // Skips SSL_shutdown, so a TLS client sees the connection break off without a close_notify.
    void resetConnection() { closeAbortively(m_socket); }

private:
    bool retryable(int result) const
    {
        // SSL_get_error looks at the thread's error queue, so the queue is cleared only after it;
        // an entry left there could spoil the verdict on the next call.
        const int error = SSL_get_error(m_ssl.get(), result);
        ERR_clear_error();
        return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
    }

    // For a TLS call that wants the socket: waits a slice for what it wants
    // and answers true, or false when the call failed for good.
    bool waitToRetry(int result)
    {
        const int error = SSL_get_error(m_ssl.get(), result);
        ERR_clear_error();
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            return false;
        // The direction comes from the error, not from the call: in TLS a read can need to write
        // and a write to read. A wait that runs out is fine too, as the caller's loop tries again.
        waitFor(m_socket, error == SSL_ERROR_WANT_READ ? Readiness::Readable : Readiness::Writable,
                kPollSlice);
        return true;
    }

    Private &m_device;
    Socket m_socket;
    SslPtr m_ssl; // declared after the socket: goes first
};

LoopbackDevice::Private::Private(const Options &options) : m_options(options)
{
    if (!options.certificatePem.isEmpty())
        m_tls = makeTlsContext(options.certificatePem, options.privateKeyPem);
    m_listener = listenOnLoopback(options.ipv6, options.port, m_port);
    // Comes last because the thread uses m_tls and m_listener at once and without the lock; and
    // when one of the steps above throws, no thread is running yet.
    m_acceptor = std::thread([this] { acceptLoop(); });
}

LoopbackDevice::Private::~Private()
{
    {
        // The flag is atomic, yet it is set under the lock: otherwise a worker between its check
        // of the flag and its sleep would miss the notification and sleep out its whole pause.
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    // The accept thread is joined first, as it alone changes m_workers; after that the list can be
    // walked without a lock.
    m_acceptor.join();
    for (Worker &worker : m_workers)
        worker.thread.join();
}

bool LoopbackDevice::Private::sleepFor(std::chrono::milliseconds duration)
{
    std::unique_lock lock(m_mutex);
    // wait_for returns the flag, hence the negation: a 5 s pause with a stop after 1 s returns
    // false at that point. A notification for a new request only sends it back to sleep for the
    // rest.
    return !m_changed.wait_for(lock, duration, [this] { return m_stopping.load(); });
}

void LoopbackDevice::Private::acceptLoop()
{
    while (!stopping()) {
        Socket socket = acceptWithin(m_listener, kPollSlice);
        if (!socket.isValid())
            continue; // the stop flag decides
        {
            const std::lock_guard lock(m_mutex);
            ++m_connections;
        }
        // Finished threads are collected whenever a new connection comes, so they do not pile up
        // over a long test. The join is short, as done is set at the very end of the thread.
        m_workers.remove_if([](Worker &worker) {
            if (!worker.done->load())
                return false;
            worker.thread.join();
            return true;
        });
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The socket has a single owner and is moved on from the lambda into serveConnection,
        // which is why the lambda is mutable.
        m_workers.push_back({std::thread([this, done, s = std::move(socket)]() mutable {
                                 serveConnection(std::move(s));
                                 done->store(true);
                             }),
                             done});
    }
}

void LoopbackDevice::Private::serveConnection(Socket socket)
{
    Connection connection(*this, std::move(socket));
    if (!connection.start())
        return;
    const QByteArray head = connection.readRequestHead();
    if (head.isEmpty())
        return;
    const QByteArray target = targetOf(head);
    // The answer when no route matches. A route is copied under the lock, so the steps run without
    // it, and a serve() in the meantime does not change a response being played.
    Response response = Response::status(404, "Not Found\n");
    {
        const std::lock_guard lock(m_mutex);
        m_requests.append(head);
        m_targets.append(target);
        if (const auto route = m_routes.constFind(target); route != m_routes.cend())
            response = *route;
    }
    // Comes before the first step, so waitForRequests() can return while the client is still
    // waiting for its response.
    m_changed.notify_all();

    for (const Response::Step &step : response.steps()) {
        switch (step.kind) {
        case Response::Step::Kind::Send:
            if (!connection.send(step.bytes))
                return;
            break;
        case Response::Step::Kind::Pause:
            if (!sleepFor(step.duration))
                return;
            break;
        case Response::Step::Kind::Close:
            connection.closeGracefully();
            return;
        case Response::Step::Kind::Reset:
            connection.resetConnection();
            return;
        }
    }
    // A response that runs out of steps ends like one with close(): each connection serves one
    // request and is not kept open for another.
    connection.closeGracefully();
}

// ---------------------------------------------------------------------------

LoopbackDevice::LoopbackDevice() : LoopbackDevice(Options{}) {}

LoopbackDevice::LoopbackDevice(const Options &options) : d(std::make_unique<Private>(options)) {}

// Defined here because unique_ptr needs the complete Private to delete it; this is where the
// device stops and its threads are joined.
LoopbackDevice::~LoopbackDevice() = default;

quint16 LoopbackDevice::port() const
{
    return d->m_port;
}

QString LoopbackDevice::baseUrl() const
{
    return QStringLiteral("%1://%2:%3/")
        .arg(d->m_tls ? QStringLiteral("https") : QStringLiteral("http"),
             d->m_options.ipv6 ? QStringLiteral("[::1]") : QStringLiteral("127.0.0.1"))
        .arg(d->m_port);
}

void LoopbackDevice::serve(const QByteArray &target, Response response)
{
    const std::lock_guard lock(d->m_mutex);
    // Replaces an earlier response for the same target; requests looked up from now on get the new
    // one.
    d->m_routes.insert(target, std::move(response));
}

QList<QByteArray> LoopbackDevice::requests() const
{
    const std::lock_guard lock(d->m_mutex);
    return d->m_requests;
}

QList<QByteArray> LoopbackDevice::requestedTargets() const
{
    const std::lock_guard lock(d->m_mutex);
    return d->m_targets;
}

int LoopbackDevice::connectionCount() const
{
    const std::lock_guard lock(d->m_mutex);
    return d->m_connections;
}

bool LoopbackDevice::waitForRequests(qsizetype count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(d->m_mutex);
    // Counts from the start of the device, not from this call: after two requests, a count of 3
    // waits for one more and a count of 2 returns true at once. False means the timeout passed.
    return d->m_changed.wait_for(lock, timeout, [&] { return d->m_requests.size() >= count; });
}

} // namespace vellmora::test
