#pragma once

#include "ServerProcess.h"
#include "TempDir.h"

#include <QString>
#include <memory>

namespace vellmora::test {

struct MosquittoOptions
{
    // Non-empty: the broker knows this one user and refuses anonymous
    // clients; empty: anyone may connect.
    QString user;
    QString password;
    // TLS instead of plain TCP, with a fresh self-signed certificate for
    // IP:127.0.0.1 and DNS:localhost, which caFile() holds.
    bool tls = false;
};

// A real Mosquitto broker on 127.0.0.1 for one test, with its configuration
// and log in a folder of its own; nothing is kept across a restart
// (persistence is off), as after a broker's crash.
class MosquittoBroker
{
public:
    // Starts the broker on a free port; throws std::runtime_error when it
    // does not run within 15 s.
    explicit MosquittoBroker(MosquittoOptions options = {});
    ~MosquittoBroker();

    MosquittoBroker(const MosquittoBroker &) = delete;
    MosquittoBroker &operator=(const MosquittoBroker &) = delete;

    quint16 port() const { return m_port; }
    // The PEM file of the broker's certificate, for a client to trust (or
    // not); empty without TLS.
    QString caFile() const { return m_caFile; }

    // Stops the broker and starts it again on the same port: a broker that is
    // down for a while. start() throws std::runtime_error when the port was
    // taken meanwhile or the broker does not run within 15 s.
    void stop();
    void start();
    bool isRunning() const { return m_process->isRunning(); }

    // What the broker logged last, for a failure message.
    QString logTail() const { return m_process->logTail(); }
    std::chrono::milliseconds startupTime() const { return m_process->startupTime(); }

private:
    void writeConfig();

    MosquittoOptions m_options;
    TempDir m_dir;
    quint16 m_port = 0;
    QString m_caFile;
    std::unique_ptr<ServerProcess> m_process;
};

} // namespace vellmora::test
