#pragma once

#include "LoopbackServer.h"

#include <QString>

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

// A real Mosquitto broker on 127.0.0.1 for one test; nothing is kept across
// a restart (persistence is off), as after a broker's crash.
class MosquittoBroker final : public LoopbackServer
{
public:
    // Starts the broker on a free port; throws std::runtime_error when it
    // does not run within 15 s.
    explicit MosquittoBroker(MosquittoOptions options = {});

    quint16 port() const { return m_port; }
    // The PEM file of the broker's certificate, for a client to trust (or
    // not); empty without TLS.
    QString caFile() const { return m_caFile; }

private:
    void usePorts(const std::vector<quint16> &ports) override;
    bool isReady() const override;

    MosquittoOptions m_options;
    quint16 m_port = 0;
    QString m_caFile;
};

} // namespace vellmora::test
