#pragma once

#include <QByteArray>

namespace vellmora::test {

// Windows only: makes a certificate (PEM) one of the roots that Windows
// itself trusts, in the current user's "ROOT" certificate store, for this
// object's lifetime. A real Windows asks the user first. Wine's store holds
// only the roots of the Linux system it runs on and forgets what is added.
class TemporaryTrustedRoot
{
public:
    // Throws std::runtime_error when the certificate cannot be added.
    explicit TemporaryTrustedRoot(const QByteArray &certificatePem);
    ~TemporaryTrustedRoot();

    // Whether the store, opened anew, holds the certificate.
    bool held() const;

    TemporaryTrustedRoot(const TemporaryTrustedRoot &) = delete;
    TemporaryTrustedRoot &operator=(const TemporaryTrustedRoot &) = delete;

private:
    const void *m_certificate = nullptr; // the store's CERT_CONTEXT of it
};

} // namespace vellmora::test
