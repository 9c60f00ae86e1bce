#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <vector>

namespace vellmora::test {

// A server program that a test starts and always stops: it runs in its own
// process group, which stop() and the destructor end, and it dies with the
// test program too (a crash or a time-out's SIGKILL leaves no server behind
// to hold a port). Its stdout and stderr go to one log file, so a failure can
// say what the server said.
class ServerProcess
{
public:
    // program and arguments as for QProcess; log is the path of the file the
    // output is appended to.
    ServerProcess(QString name, QString program, QStringList arguments, QString log);
    ~ServerProcess();

    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    enum class Start
    {
        Ready,
        // The server ended at once because another process holds its port:
        // the caller may try again with fresh ports.
        PortTaken,
    };

    // Starts the program and waits until ready() answers true, at most
    // within. Throws std::runtime_error, with the log's tail, when the program
    // cannot start, ends on its own, or is not ready in time.
    Start start(const std::function<bool()> &ready,
                std::chrono::milliseconds within = std::chrono::seconds(15));
    // Ends the process group: SIGTERM, then SIGKILL after a bounded wait.
    void stop() noexcept;

    bool isRunning() const;
    // Whether this server itself listens on 127.0.0.1:port. A readiness
    // check asks this first: with parallel tests, another server may have
    // taken the port in the moment between picking it and binding it, and
    // would answer in its place.
    bool listensOn(quint16 port) const;
    // How long the last successful start() took until ready() answered true.
    std::chrono::milliseconds startupTime() const { return m_startupTime; }
    // The last lines of the log, for a failure message.
    QString logTail(int lines = 30) const;

    // The arguments of the next start(), when a retry moves to other ports.
    void setArguments(QStringList arguments) { m_arguments = std::move(arguments); }

private:
    [[noreturn]] void fail(const QString &why);

    QString m_name;
    QString m_program;
    QStringList m_arguments;
    QString m_log;
    QProcess m_process;
    std::chrono::milliseconds m_startupTime{0};
};

// count distinct TCP ports on 127.0.0.1 that were free a moment ago. Another
// program may still take one before the server binds it: a server start that
// answers PortTaken tries again with fresh ones.
std::vector<quint16> freeLoopbackPorts(int count);

// Whether a new listener can bind 127.0.0.1:port now.
bool loopbackPortIsFree(quint16 port);

// How many times a server start tries fresh ports before it gives up.
inline constexpr int kPortAttempts = 5;

} // namespace vellmora::test
