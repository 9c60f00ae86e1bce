#pragma once

#include "ServerProcess.h"
#include "TempDir.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

namespace vellmora::test {

// A real single-node VictoriaMetrics on 127.0.0.1 for one test, with its data
// and log in a folder of its own. It keeps 100 years, so a history from
// twenty years ago is stored rather than dropped, and it keeps every
// duplicate sample, so a test sees a day that was sent twice.
class VictoriaMetricsServer
{
public:
    // Starts the server on a free port; throws std::runtime_error when
    // /health does not answer within 15 s.
    VictoriaMetricsServer();
    ~VictoriaMetricsServer();

    VictoriaMetricsServer(const VictoriaMetricsServer &) = delete;
    VictoriaMetricsServer &operator=(const VictoriaMetricsServer &) = delete;

    quint16 port() const { return m_port; }

    // Every sample of the series that match selects ("gas_reading",
    // "{__name__=~\"gas_.*\"}"), as /api/v1/export gives them: one JSON
    // object per series and line, {"metric":{...},"values":[...],
    // "timestamps":[...]} with times in milliseconds and duplicates kept.
    // What was written just before is there: the server flushes first.
    // Throws std::runtime_error when the server does not answer 200.
    QList<QByteArray> exportLines(const QString &match) const;

    // Stops the server and starts it again on the same port, its data kept.
    void stop();
    void start();
    bool isRunning() const { return m_process->isRunning(); }

    QString logTail() const { return m_process->logTail(); }
    std::chrono::milliseconds startupTime() const { return m_process->startupTime(); }

private:
    bool answersHealth() const;
    QStringList arguments() const;

    TempDir m_dir;
    quint16 m_port = 0;
    std::unique_ptr<ServerProcess> m_process;
};

} // namespace vellmora::test
