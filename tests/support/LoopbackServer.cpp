/*
 * Runs a server process on loopback ports and leaves its configuration and readiness test to the
 * derived class. launch() has usePorts() configure each set of ports before the process starts,
 * and tries another set when the start is not Ready. start() skips both steps, so it relies on an
 * earlier launch().
 */
#include "LoopbackServer.h"

#include "LoopbackHttp.h"

#include <stdexcept>

namespace vellmora::test {

// m_dir is declared before m_process: the folder exists when the log path is formed and is
// destroyed after the process object.
LoopbackServer::LoopbackServer(const QString &name, const QString &program)
    : m_name(name), m_process(name, program, {}, m_dir.file(name + QStringLiteral(".log")))
{}

LoopbackServer::~LoopbackServer() = default;

void LoopbackServer::launch(int portCount)
{
    m_portCount = portCount;
    for (int attempt = 1;; ++attempt) {
        usePorts(freeLoopbackPorts(portCount));
        if (m_process.start([this] { return isReady(); }) == ServerProcess::Start::Ready)
            return;
        if (attempt == kPortAttempts)
            throw std::runtime_error(
                (m_name + QStringLiteral(" found no free port:\n") + m_process.logTail())
                    .toStdString());
    }
}

void LoopbackServer::stop()
{
    m_process.stop();
}

void LoopbackServer::start()
{
    if (m_process.start([this] { return isReady(); }) != ServerProcess::Start::Ready)
        throw std::runtime_error(
            (m_name +
             (m_portCount == 1 ? QStringLiteral("'s port was taken while it was down:\n")
                               : QStringLiteral("'s ports were taken while it was down:\n")) +
             m_process.logTail())
                .toStdString());
}

bool LoopbackServer::answersGet(quint16 port, const QByteArray &target, long status) const
{
    // Another program on this port could give the same status, so ownership is checked before the
    // request.
    if (!m_process.listensOn(port))
        return false;
    try {
        HttpRequest request = HttpRequest::get(target);
        // Shorter than the default 10 s, so one unanswered probe cannot use up most of the startup
        // time.
        request.timeout = std::chrono::seconds(2);
        return loopbackHttp(port, request).status == status;
    } catch (const std::runtime_error &) {
        return false;
    }
}

} // namespace vellmora::test
