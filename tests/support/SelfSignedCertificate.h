#pragma once

#include <QByteArray>

namespace vellmora::test {

// A fresh key and a certificate signed by that key, in PEM, for a TLS server
// in a test. No system trusts it; a client that is told to trust exactly this
// certificate accepts it for the names in subjectAltNames.
struct SelfSignedCertificate
{
    QByteArray certificatePem;
    QByteArray privateKeyPem;

    // subjectAltNames as OpenSSL writes them: "IP:127.0.0.1,DNS:localhost".
    // Throws std::runtime_error when OpenSSL fails.
    static SelfSignedCertificate create(const QByteArray &subjectAltNames);
};

} // namespace vellmora::test
