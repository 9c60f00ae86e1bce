#pragma once

#include <QtGlobal>
#include <chrono>
#include <cstdint>

// The loopback device's sockets: Winsock on Windows, POSIX sockets elsewhere.
// Every socket handed out is non-blocking, and every wait is bounded.
namespace vellmora::test {

class Socket
{
public:
#ifdef Q_OS_WIN
    using Native = std::uintptr_t; // SOCKET
#else
    using Native = int;
#endif

    Socket() noexcept = default;
    explicit Socket(Native handle) noexcept : m_handle(handle) {}
    ~Socket()
    {
        reset();
    }

    Socket(Socket &&other) noexcept;
    Socket &operator=(Socket &&other) noexcept;
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    Native get() const noexcept
    {
        return m_handle;
    }
    bool isValid() const noexcept
    {
        return m_handle != invalid();
    }
    void reset() noexcept;

    static Native invalid() noexcept;

private:
    Native m_handle = invalid();
};

// Listens on 127.0.0.1, or [::1], on port (0: a free one, which boundPort
// then tells). Throws std::runtime_error when it cannot.
Socket listenOnLoopback(bool ipv6, quint16 port, quint16 &boundPort);

// The next connection, non-blocking and without Nagle's delay (small
// responses must not wait for the client's delayed ACK); an invalid socket
// when none came within slice.
Socket acceptWithin(const Socket &listener, std::chrono::milliseconds slice);

enum class Readiness
{
    Readable,
    Writable
};
// Whether the socket became ready within slice.
bool waitFor(const Socket &socket, Readiness readiness, std::chrono::milliseconds slice);

// The bytes received now: 0 at the end of the stream or on an error, -1 when
// none are there yet.
qsizetype receiveSome(const Socket &socket, char *buffer, qsizetype size);
// The bytes sent now: 0 when the send buffer is full, -1 on an error.
qsizetype sendSome(const Socket &socket, const char *bytes, qsizetype size);

// A FIN: the peer reads the end of the stream.
void shutdownSending(const Socket &socket);
// Closes with an RST instead of a FIN.
void closeAbortively(Socket &socket);

// The handle as OpenSSL's SSL_set_fd takes it.
int sslDescriptor(const Socket &socket);

} // namespace vellmora::test
