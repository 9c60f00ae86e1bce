/*
 * Wraps the Winsock and POSIX socket calls behind one set of functions that do their work in
 * short, bounded steps. A listener comes from listenOnLoopback(), connections come from
 * acceptWithin(), and callers alternate waitFor() with receiveSome() or sendSome() until they are
 * done. Socket owns the handle and closes it, by FIN in the ordinary case or by RST through
 * closeAbortively(). Failures while setting up the listener throw; later ones are told by return
 * values.
 */
#include "LoopbackSocket.h"

#include <mutex>
#include <stdexcept>
#include <utility>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace vellmora::test {

namespace {

#ifdef Q_OS_WIN
using Length = int;
using PollEntry = WSAPOLLFD;

// An exception leaves the once_flag unset, so a later call tries WSAStartup again.
void prepareSockets()
{
    static std::once_flag started;
    std::call_once(started, [] {
        WSADATA data{};
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
            throw std::runtime_error("cannot start Winsock");
    });
}

// Must follow the failed call directly, before another socket call replaces the thread's last
// error.
bool wouldBlock()
{
    return WSAGetLastError() == WSAEWOULDBLOCK;
}

void makeNonBlocking(Socket::Native handle)
{
    u_long on = 1;
    // FIONBIO is built as an unsigned value for a long parameter.
    ioctlsocket(handle, static_cast<long>(FIONBIO), &on);
}

int pollSockets(PollEntry *entries, unsigned long count, int timeoutMs)
{
    return WSAPoll(entries, count, timeoutMs);
}

template <typename T> int setOption(Socket::Native handle, int level, int name, const T &value)
{
    return setsockopt(handle, level, name, reinterpret_cast<const char *>(&value), sizeof value);
}
#else
using Length = socklen_t;
using PollEntry = pollfd;

void prepareSockets()
{
    // TLS writes go through write(), which raises SIGPIPE when the client has
    // gone; a client that hangs up is an ordinary case here.
    static std::once_flag ignoreBrokenPipes;
    std::call_once(ignoreBrokenPipes, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// An interrupted call moved no bytes, so EINTR means "try again" just as a full or empty buffer
// does. errno must still be that of the failed call.
bool wouldBlock()
{
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

void makeNonBlocking(Socket::Native handle)
{
    ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) | O_NONBLOCK);
}

int pollSockets(PollEntry *entries, nfds_t count, int timeoutMs)
{
    return ::poll(entries, count, timeoutMs);
}

template <typename T> int setOption(Socket::Native handle, int level, int name, const T &value)
{
    return ::setsockopt(handle, level, name, &value, sizeof value);
}
#endif

// The poll calls take an int, so a duration must stay below about 24 days, and a negative one
// would wait without limit.
int milliseconds(std::chrono::milliseconds duration)
{
    return static_cast<int>(duration.count());
}

} // namespace

// The source is left invalid, so its destructor does not close the handle that moved here.
Socket::Socket(Socket &&other) noexcept : m_handle(std::exchange(other.m_handle, invalid())) {}

Socket &Socket::operator=(Socket &&other) noexcept
{
    // Without this test a self-move would close the very handle it is meant to keep.
    if (this != &other) {
        reset();
        m_handle = std::exchange(other.m_handle, invalid());
    }
    return *this;
}

Socket::Native Socket::invalid() noexcept
{
#ifdef Q_OS_WIN
    return INVALID_SOCKET;
#else
    return -1;
#endif
}

void Socket::reset() noexcept
{
    if (!isValid())
        return;
#ifdef Q_OS_WIN
    // The member becomes invalid before the handle is closed, so a second reset() or the
    // destructor does nothing.
    closesocket(std::exchange(m_handle, invalid()));
#else
    ::close(std::exchange(m_handle, invalid()));
#endif
}

Socket listenOnLoopback(bool ipv6, quint16 port, quint16 &boundPort)
{
    prepareSockets();
    const int family = ipv6 ? AF_INET6 : AF_INET;
#ifdef Q_OS_WIN
    // The handle is not inheritable: a child process holding a copy would keep the port in use
    // after this listener closes.
    Socket listener(WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                               WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
#else
    Socket listener(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Lets a fixed port be bound again while connections of an earlier listener are still in
    // TIME_WAIT.
    setOption(listener.get(), SOL_SOCKET, SO_REUSEADDR, 1);
#endif
    if (!listener.isValid())
        throw std::runtime_error("cannot open a socket");
    // Large enough and suitably aligned for both address families; the branches below fill it as
    // one or the other.
    sockaddr_storage address{};
    Length length = 0;
    if (ipv6) {
        auto &v6 = reinterpret_cast<sockaddr_in6 &>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_loopback;
        v6.sin6_port = htons(port);
        length = sizeof v6;
    } else {
        auto &v4 = reinterpret_cast<sockaddr_in &>(address);
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        v4.sin_port = htons(port);
        length = sizeof v4;
    }
    // The order matters: getsockname() overwrites address with what was really bound, so a
    // requested port 0 becomes the number the system chose. On failure the listener's destructor
    // closes the socket.
    if (bind(listener.get(), reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        listen(listener.get(), 64) != 0 ||
        getsockname(listener.get(), reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on the loopback interface");
    boundPort = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6 &>(address).sin6_port
                           : reinterpret_cast<sockaddr_in &>(address).sin_port);
    return listener;
}

Socket acceptWithin(const Socket &listener, std::chrono::milliseconds slice)
{
    // accept() takes no time limit, so the wait comes first and the caller gets control back after
    // slice.
    if (!waitFor(listener, Readiness::Readable, slice))
        return {};
#ifdef Q_OS_WIN
    Socket socket(accept(listener.get(), nullptr, nullptr));
#else
    Socket socket(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
#endif
    // accept() can fail although the listener was ready, and then the invalid socket goes back as
    // if none had come.
    if (socket.isValid()) {
        makeNonBlocking(socket.get());
        setOption(socket.get(), IPPROTO_TCP, TCP_NODELAY, 1);
    }
    return socket;
}

bool waitFor(const Socket &socket, Readiness readiness, std::chrono::milliseconds slice)
{
    PollEntry entry{};
    entry.fd = socket.get();
    entry.events = readiness == Readiness::Readable ? POLLIN : POLLOUT;
    // An error or hang-up counts as ready: the next call then reports it.
    return pollSockets(&entry, 1, milliseconds(slice)) > 0;
}

// size must be above 0, because a zero-byte read also returns 0 and would look like the end of the
// stream.
qsizetype receiveSome(const Socket &socket, char *buffer, qsizetype size)
{
#ifdef Q_OS_WIN
    const int count = recv(socket.get(), buffer, static_cast<int>(size), 0);
#else
    const ssize_t count = ::recv(socket.get(), buffer, static_cast<size_t>(size), 0);
#endif
    if (count >= 0)
        return count;
    return wouldBlock() ? -1 : 0;
}

// May take only part of the bytes: if 600 of 1000 fit, it returns 600 and the caller goes on from
// bytes + 600. The meanings of 0 and -1 are the reverse of those in receiveSome().
qsizetype sendSome(const Socket &socket, const char *bytes, qsizetype size)
{
#ifdef Q_OS_WIN
    const int count = send(socket.get(), bytes, static_cast<int>(size), 0);
#else
    // MSG_NOSIGNAL turns a write to a closed connection into an error, and so into -1, instead of
    // a SIGPIPE.
    const ssize_t count = ::send(socket.get(), bytes, static_cast<size_t>(size), MSG_NOSIGNAL);
#endif
    if (count >= 0)
        return count;
    return wouldBlock() ? 0 : -1;
}

// Only the sending half ends; what the peer still sends can be read until the socket is closed.
void shutdownSending(const Socket &socket)
{
#ifdef Q_OS_WIN
    shutdown(socket.get(), SD_SEND);
#else
    ::shutdown(socket.get(), SHUT_WR);
#endif
}

void closeAbortively(Socket &socket)
{
    // Lingering switched on with a time of zero makes the close discard unsent data and send an
    // RST. It has to be set before reset(), which closes the handle.
    linger abortive{};
    abortive.l_onoff = 1;
    abortive.l_linger = 0;
    setOption(socket.get(), SOL_SOCKET, SO_LINGER, abortive);
    socket.reset();
}

int sslDescriptor(const Socket &socket)
{
    // OpenSSL takes a SOCKET as int too: Windows' handles fit.
    return static_cast<int>(socket.get());
}

} // namespace vellmora::test
