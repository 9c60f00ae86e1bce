#pragma once

#include <QByteArray>

namespace vellmora::test {

// Windows only: makes a certificate (PEM) one of the roots that Windows
// itself trusts, in the current user's "ROOT" certificate store, for this
// object's lifetime. Wine adds it silently; a real Windows would ask the user.
class TemporaryTrustedRoot
{
public:
    // Throws std::runtime_error when the certificate cannot be added.
    explicit TemporaryTrustedRoot(const QByteArray &certificatePem);
    ~TemporaryTrustedRoot();

    TemporaryTrustedRoot(const TemporaryTrustedRoot &) = delete;
    TemporaryTrustedRoot &operator=(const TemporaryTrustedRoot &) = delete;

private:
    const void *m_certificate = nullptr; // the store's CERT_CONTEXT of it
};

} // namespace vellmora::test
