#pragma once

#include "ServerProcess.h"
#include "TempDir.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace vellmora::test {

struct InfluxDbOptions
{
    // Non-empty: authentication is on, and this user is made the
    // administrator before the server is handed over; empty: no
    // authentication.
    QString user;
    QString password;
};

// A real InfluxDB 1.x server (influxd) on 127.0.0.1 for one test, with its
// data, configuration and log in a folder of its own. It serves the 1.x API
// only: /write and /query, not /api/v2/write.
class InfluxDbServer
{
public:
    // Starts the server on free ports; throws std::runtime_error when /ping
    // does not answer within 15 s.
    explicit InfluxDbServer(InfluxDbOptions options = {});
    ~InfluxDbServer();

    InfluxDbServer(const InfluxDbServer &) = delete;
    InfluxDbServer &operator=(const InfluxDbServer &) = delete;

    // The HTTP port.
    quint16 port() const { return m_port; }

    // The JSON answer to an InfluxQL statement on database (empty: none), sent
    // as the administrator. Throws std::runtime_error on an HTTP status other
    // than 200; an error of the statement itself is in the answer.
    QByteArray query(const QString &database, const QString &influxql) const;
    // Throws std::runtime_error when the database cannot be made.
    void createDatabase(const QString &name) const;

    // Stops the server and starts it again on the same ports, its data kept:
    // a database that is down for a while.
    void stop();
    void start();
    bool isRunning() const { return m_process->isRunning(); }

    QString logTail() const { return m_process->logTail(); }
    std::chrono::milliseconds startupTime() const { return m_process->startupTime(); }

private:
    bool answersPing() const;
    void writeConfig();

    InfluxDbOptions m_options;
    TempDir m_dir;
    quint16 m_port = 0;
    quint16 m_rpcPort = 0;
    std::unique_ptr<ServerProcess> m_process;
};

} // namespace vellmora::test
