#pragma once

#include "LoopbackServer.h"

#include <QByteArray>
#include <QString>

namespace vellmora::test {

struct InfluxDbOptions
{
    // Non-empty: authentication is on, and this user is made the
    // administrator before the server is handed over; empty: no
    // authentication.
    QString user;
    QString password;
};

// A real InfluxDB 1.x server (influxd) on 127.0.0.1 for one test; a restart
// keeps its data. It serves the 1.x API only: /write and /query, not
// /api/v2/write.
class InfluxDbServer final : public LoopbackServer
{
public:
    // Starts the server on free ports; throws std::runtime_error when /ping
    // does not answer within 15 s.
    explicit InfluxDbServer(InfluxDbOptions options = {});

    // The HTTP port.
    quint16 port() const { return m_port; }

    // The JSON answer to an InfluxQL statement on database (empty: none), sent
    // as the administrator. Throws std::runtime_error on an HTTP status other
    // than 200; an error of the statement itself is in the answer.
    QByteArray query(const QString &database, const QString &influxql) const;
    // Throws std::runtime_error when the database cannot be made.
    void createDatabase(const QString &name) const;

private:
    // The HTTP port, then the backup service's.
    void usePorts(const std::vector<quint16> &ports) override;
    bool isReady() const override;

    InfluxDbOptions m_options;
    quint16 m_port = 0;
    quint16 m_rpcPort = 0;
};

} // namespace vellmora::test
