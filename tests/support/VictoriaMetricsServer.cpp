#include "VictoriaMetricsServer.h"

#include "LoopbackHttp.h"

#include <stdexcept>

namespace vellmora::test {

namespace {

const QString kServer = QStringLiteral("/usr/bin/victoria-metrics");

} // namespace

VictoriaMetricsServer::VictoriaMetricsServer()
{
    m_process =
        std::make_unique<ServerProcess>(QStringLiteral("victoria-metrics"), kServer, QStringList{},
                                        m_dir.file(QStringLiteral("victoria-metrics.log")));
    for (int attempt = 1;; ++attempt) {
        m_port = freeLoopbackPorts(1).front();
        m_process->setArguments(arguments());
        if (m_process->start([this] { return answersHealth(); }) == ServerProcess::Start::Ready)
            return;
        if (attempt == kPortAttempts)
            throw std::runtime_error("victoria-metrics found no free port:\n" +
                                     m_process->logTail().toStdString());
    }
}

VictoriaMetricsServer::~VictoriaMetricsServer() = default;

QList<QByteArray> VictoriaMetricsServer::exportLines(const QString &match) const
{
    // Fresh samples wait in memory for up to a second before a search sees
    // them.
    const HttpReply flushed = loopbackHttp(m_port, HttpRequest::get("/internal/force_flush"));
    if (flushed.status != 200)
        throw std::runtime_error("victoria-metrics did not flush: " + flushed.body.toStdString());
    const HttpReply reply = loopbackHttp(
        m_port, HttpRequest::get("/api/v1/export?" + formEncoded({{"match[]", match.toUtf8()}})));
    if (reply.status != 200)
        throw std::runtime_error("victoria-metrics answered " + std::to_string(reply.status) +
                                 " to the export of " + match.toStdString() + ": " +
                                 reply.body.toStdString());
    QList<QByteArray> lines = reply.body.split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

void VictoriaMetricsServer::stop()
{
    m_process->stop();
}

void VictoriaMetricsServer::start()
{
    if (m_process->start([this] { return answersHealth(); }) != ServerProcess::Start::Ready)
        throw std::runtime_error("victoria-metrics' port was taken while it was down:\n" +
                                 m_process->logTail().toStdString());
}

bool VictoriaMetricsServer::answersHealth() const
{
    if (!m_process->listensOn(m_port))
        return false;
    try {
        HttpRequest health = HttpRequest::get("/health");
        health.timeout = std::chrono::seconds(2);
        return loopbackHttp(m_port, health).status == 200;
    } catch (const std::runtime_error &) {
        return false;
    }
}

QStringList VictoriaMetricsServer::arguments() const
{
    return {
        QStringLiteral("-storageDataPath=") + m_dir.file(QStringLiteral("data")),
        QStringLiteral("-httpListenAddr=127.0.0.1:%1").arg(m_port),
        // The default is one month: older points are answered 204 and
        // silently dropped (only the log says so).
        QStringLiteral("-retentionPeriod=100y"),
        // 0, the default, keeps every sample; named here because a test's
        // "sent once" depends on it.
        QStringLiteral("-dedup.minScrapeInterval=0"),
    };
}

} // namespace vellmora::test
