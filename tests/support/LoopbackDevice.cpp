#include "LoopbackDevice.h"

#include "FileDescriptor.h"
#include "OpenSslHandles.h"

#include <QHash>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace vellmora::test {

using namespace std::chrono_literals;

namespace {

// How long one blocking socket call may wait before the stop flag is looked at.
constexpr auto kPollSlice = 50ms;
// Bounds for a client that stops talking half-way.
constexpr auto kRequestTimeout = 10s;
constexpr auto kDrainTimeout = 2s;
constexpr qsizetype kMaxRequestHead = 64 * 1024;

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

using Socket = FileDescriptor;

SslContextPtr makeTlsContext(const QByteArray &certificatePem, const QByteArray &privateKeyPem)
{
    SslContextPtr ctx(SSL_CTX_new(TLS_server_method()));
    BioPtr certBio(
        BIO_new_mem_buf(certificatePem.constData(), static_cast<int>(certificatePem.size())));
    BioPtr keyBio(
        BIO_new_mem_buf(privateKeyPem.constData(), static_cast<int>(privateKeyPem.size())));
    if (!ctx || !certBio || !keyBio)
        throw std::runtime_error("cannot set up TLS");
    CertificatePtr cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    KeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    if (!cert || !key || SSL_CTX_use_certificate(ctx.get(), cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx.get(), key.get()) != 1)
        throw std::runtime_error("unusable TLS certificate or key");
    SSL_CTX_set_mode(ctx.get(),
                     SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    return ctx;
}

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
    Socket m_wakeRead;
    Socket m_wakeWrite;
    quint16 m_port = 0;
    SslContextPtr m_tls;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    QHash<QByteArray, Response> m_routes;
    QList<QByteArray> m_requests;
    QList<QByteArray> m_targets;
    int m_connections = 0;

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
    Connection(Private &device, Socket socket) : m_device(device), m_socket(std::move(socket))
    {
        // Every blocking call returns after a slice, so a stop is seen soon.
        timeval slice{};
        slice.tv_usec = static_cast<suseconds_t>(std::chrono::microseconds(kPollSlice).count());
        ::setsockopt(m_socket.get(), SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
        ::setsockopt(m_socket.get(), SOL_SOCKET, SO_SNDTIMEO, &slice, sizeof slice);
        const int on = 1;
        // Small responses must not wait for the client's delayed ACK.
        ::setsockopt(m_socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }

    // The TLS handshake, when the device speaks TLS.
    bool start()
    {
        if (!m_device.m_tls)
            return true;
        m_ssl.reset(SSL_new(m_device.m_tls.get()));
        if (!m_ssl || SSL_set_fd(m_ssl.get(), m_socket.get()) != 1)
            return false;
        const auto deadline = std::chrono::steady_clock::now() + kRequestTimeout;
        while (!m_device.stopping() && std::chrono::steady_clock::now() < deadline) {
            const int result = SSL_accept(m_ssl.get());
            if (result == 1)
                return true;
            if (!retryable(result))
                return false;
        }
        return false;
    }

    // Appends what came; 0 at the end of the stream or on an error, -1 when
    // nothing came within a slice.
    qsizetype receive(QByteArray &into)
    {
        char buffer[16 * 1024];
        if (m_ssl) {
            const int count = SSL_read(m_ssl.get(), buffer, sizeof buffer);
            if (count > 0) {
                into.append(buffer, count);
                return count;
            }
            return retryable(count) ? -1 : 0;
        }
        const ssize_t count = ::recv(m_socket.get(), buffer, sizeof buffer, 0);
        if (count > 0) {
            into.append(buffer, count);
            return count;
        }
        return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? -1 : 0;
    }

    bool send(QByteArrayView bytes)
    {
        while (!bytes.isEmpty()) {
            if (m_device.stopping())
                return false;
            const int chunk = static_cast<int>(std::min<qsizetype>(bytes.size(), 1 << 20));
            qsizetype sent = 0;
            if (m_ssl) {
                const int count = SSL_write(m_ssl.get(), bytes.data(), chunk);
                if (count <= 0 && !retryable(count))
                    return false;
                sent = std::max(count, 0);
            } else {
                const ssize_t count =
                    ::send(m_socket.get(), bytes.data(), static_cast<size_t>(chunk), MSG_NOSIGNAL);
                if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    return false;
                sent = std::max<qsizetype>(count, 0);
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
            if (receive(head) == 0)
                return {};
        }
        return head;
    }

    // FIN, then wait for the client to close its side, so that no unread byte
    // turns the close into a reset.
    void closeGracefully()
    {
        if (m_ssl)
            SSL_shutdown(m_ssl.get());
        ::shutdown(m_socket.get(), SHUT_WR);
        const auto deadline = std::chrono::steady_clock::now() + kDrainTimeout;
        QByteArray ignored;
        while (!m_device.stopping() && std::chrono::steady_clock::now() < deadline) {
            if (receive(ignored) == 0)
                break;
            ignored.clear();
        }
        m_socket.reset();
    }

    void resetConnection()
    {
        const linger abortive{1, 0};
        ::setsockopt(m_socket.get(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        m_socket.reset();
    }

private:
    bool retryable(int result) const
    {
        const int error = SSL_get_error(m_ssl.get(), result);
        ERR_clear_error();
        return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
    }

    Private &m_device;
    Socket m_socket;
    SslPtr m_ssl; // declared after the socket: goes first
};

LoopbackDevice::Private::Private(const Options &options) : m_options(options)
{
    // TLS writes go through write(), which raises SIGPIPE when the client has
    // gone; a client that hangs up is an ordinary case here.
    static std::once_flag ignoreBrokenPipes;
    std::call_once(ignoreBrokenPipes, [] { ::signal(SIGPIPE, SIG_IGN); });

    if (!options.certificatePem.isEmpty())
        m_tls = makeTlsContext(options.certificatePem, options.privateKeyPem);

    const int family = options.ipv6 ? AF_INET6 : AF_INET;
    m_listener = Socket(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (m_listener.get() < 0)
        throw std::runtime_error("cannot open a socket");
    const int on = 1;
    ::setsockopt(m_listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (options.ipv6) {
        auto &v6 = reinterpret_cast<sockaddr_in6 &>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_loopback;
        v6.sin6_port = htons(options.port);
        length = sizeof v6;
    } else {
        auto &v4 = reinterpret_cast<sockaddr_in &>(address);
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        v4.sin_port = htons(options.port);
        length = sizeof v4;
    }
    if (::bind(m_listener.get(), reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(m_listener.get(), 64) != 0 ||
        ::getsockname(m_listener.get(), reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on the loopback interface");
    m_port = ntohs(options.ipv6 ? reinterpret_cast<sockaddr_in6 &>(address).sin6_port
                                : reinterpret_cast<sockaddr_in &>(address).sin_port);

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot make a pipe");
    m_wakeRead = Socket(pipeEnds[0]);
    m_wakeWrite = Socket(pipeEnds[1]);

    m_acceptor = std::thread([this] { acceptLoop(); });
}

LoopbackDevice::Private::~Private()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeWrite.get(), &wake, 1);
    m_acceptor.join();
    for (Worker &worker : m_workers)
        worker.thread.join();
}

bool LoopbackDevice::Private::sleepFor(std::chrono::milliseconds duration)
{
    std::unique_lock lock(m_mutex);
    return !m_changed.wait_for(lock, duration, [this] { return m_stopping.load(); });
}

void LoopbackDevice::Private::acceptLoop()
{
    while (!stopping()) {
        pollfd watched[2] = {{m_listener.get(), POLLIN, 0}, {m_wakeRead.get(), POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0 || (watched[1].revents & POLLIN))
            continue; // the stop flag decides
        Socket socket(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (socket.get() < 0)
            continue;
        {
            const std::lock_guard lock(m_mutex);
            ++m_connections;
        }
        m_workers.remove_if([](Worker &worker) {
            if (!worker.done->load())
                return false;
            worker.thread.join();
            return true;
        });
        auto done = std::make_shared<std::atomic<bool>>(false);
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
    Response response = Response::status(404, "Not Found\n");
    {
        const std::lock_guard lock(m_mutex);
        m_requests.append(head);
        m_targets.append(target);
        if (const auto route = m_routes.constFind(target); route != m_routes.cend())
            response = *route;
    }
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
    connection.closeGracefully();
}

// ---------------------------------------------------------------------------

LoopbackDevice::LoopbackDevice() : LoopbackDevice(Options{}) {}

LoopbackDevice::LoopbackDevice(const Options &options) : d(std::make_unique<Private>(options)) {}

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
    return d->m_changed.wait_for(lock, timeout, [&] { return d->m_requests.size() >= count; });
}

} // namespace vellmora::test
