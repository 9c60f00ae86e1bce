#include "VictoriaMetricsServer.h"

#include "LoopbackHttp.h"

#include <stdexcept>

namespace vellmora::test {

namespace {

const QString kServer = QStringLiteral("/usr/bin/victoria-metrics");

} // namespace

VictoriaMetricsServer::VictoriaMetricsServer()
    : LoopbackServer(QStringLiteral("victoria-metrics"), kServer)
{
    launch(1);
}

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

bool VictoriaMetricsServer::isReady() const
{
    return answersGet(m_port, "/health", 200);
}

void VictoriaMetricsServer::usePorts(const std::vector<quint16> &ports)
{
    m_port = ports.front();
    process().setArguments({
        QStringLiteral("-storageDataPath=") + dir().file(QStringLiteral("data")),
        QStringLiteral("-httpListenAddr=127.0.0.1:%1").arg(m_port),
        // The default is one month: older points are answered 204 and
        // silently dropped (only the log says so).
        QStringLiteral("-retentionPeriod=100y"),
        // 0, the default, keeps every sample; named here because a test's
        // "sent once" depends on it.
        QStringLiteral("-dedup.minScrapeInterval=0"),
    });
}

} // namespace vellmora::test
