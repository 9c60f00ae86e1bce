#pragma once

#include "LoopbackServer.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace vellmora::test {

// A real single-node VictoriaMetrics on 127.0.0.1 for one test; a restart
// keeps its data. It keeps 100 years, so a history from twenty years ago is
// stored rather than dropped, and it keeps every duplicate sample, so a test
// sees a day that was sent twice.
class VictoriaMetricsServer final : public LoopbackServer
{
public:
    // Starts the server on a free port; throws std::runtime_error when
    // /health does not answer within 15 s.
    VictoriaMetricsServer();

    quint16 port() const { return m_port; }

    // Every sample of the series that match selects ("gas_reading",
    // "{__name__=~\"gas_.*\"}"), as /api/v1/export gives them: one JSON
    // object per series and line, {"metric":{...},"values":[...],
    // "timestamps":[...]} with times in milliseconds and duplicates kept.
    // What was written just before is there: the server flushes first.
    // Throws std::runtime_error when the server does not answer 200.
    QList<QByteArray> exportLines(const QString &match) const;

private:
    void usePorts(const std::vector<quint16> &ports) override;
    bool isReady() const override;

    quint16 m_port = 0;
};

} // namespace vellmora::test
