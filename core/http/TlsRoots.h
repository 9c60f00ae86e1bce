#pragma once

#include <QString>
#include <memory>

struct ssl_ctx_st;

namespace vellmora {

class CurlEasy;

// The trusted roots that https downloads verify the server against: the
// system's, or only the certificates of one PEM file. They are read once,
// when the first handshake needs them, and every download given this object
// (or a copy of it) uses them from then on; each download still makes its
// own connection and handshake and checks the certificate and the host as
// before. A new object reads them anew, so a changed bundle counts from the
// next run on.
class TlsRoots
{
public:
    // The system's trusted roots: on Windows its "ROOT" certificate store,
    // elsewhere the bundle libcurl was built to read.
    TlsRoots();
    // Only the certificates in pemFile (tests and benchmarks).
    static TlsRoots only(const QString &pemFile);

    // Makes every https handshake of curl verify against these roots; the
    // handle must not outlive this object or its copies.
    void applyTo(CurlEasy &curl) const;
    // The same for a TLS context of OpenSSL's that another library connects
    // with (the MQTT client's): its store of trusted roots becomes these.
    // Answers false when the roots cannot be read.
    bool applyTo(ssl_ctx_st *context) const;
    // The PEM file that only() was given; empty for the system's roots. For
    // a client that verifies with a TLS library of its own (Qt's WebSocket).
    const QString &onlyFile() const { return m_onlyFile; }

private:
    struct Store;

    explicit TlsRoots(std::shared_ptr<Store> store);

    std::shared_ptr<Store> m_store;
    QString m_onlyFile;
};

} // namespace vellmora
