#pragma once

#include "ServerProcess.h"
#include "TempDir.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <vector>

namespace vellmora::test {

// A real server program on fresh ports of 127.0.0.1 for one test, with its
// configuration, data and log in a folder of its own: what the broker and the
// databases have in common. A server's constructor calls launch() once it has
// what its configuration needs: here, before the server is made, usePorts()
// and isReady() would not reach it.
class LoopbackServer
{
public:
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    // Stops the server and starts it again on the same ports, with what it
    // keeps on disk: a server that is down for a while. start() throws
    // std::runtime_error when a port was taken meanwhile or the server is not
    // ready within 15 s.
    void stop();
    void start();
    bool isRunning() const { return m_process.isRunning(); }

    // What the server logged last, for a failure message.
    QString logTail() const { return m_process.logTail(); }
    std::chrono::milliseconds startupTime() const { return m_process.startupTime(); }

protected:
    // name stands in messages and names the log; program is the server's path.
    LoopbackServer(const QString &name, const QString &program);
    virtual ~LoopbackServer();

    // Starts the server on portCount fresh ports, and on other ones when
    // another program took one first; throws std::runtime_error when it is
    // not ready within 15 s.
    void launch(int portCount);
    // Writes the configuration, or sets the arguments, for a start on ports.
    virtual void usePorts(const std::vector<quint16> &ports) = 0;
    virtual bool isReady() const = 0;
    // For isReady(): this server itself listens on port and answers GET
    // target with status.
    bool answersGet(quint16 port, const QByteArray &target, long status) const;

    const TempDir &dir() const { return m_dir; }
    ServerProcess &process() { return m_process; }
    const ServerProcess &process() const { return m_process; }

private:
    QString m_name;
    int m_portCount = 0;
    TempDir m_dir;
    ServerProcess m_process;
};

} // namespace vellmora::test
