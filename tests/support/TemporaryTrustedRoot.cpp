/*
 * Puts a certificate into the current user's root store on construction and takes it out again on
 * destruction. The PEM text is decoded to DER, and the context that the store returns is kept as
 * the handle for the later deletion. held() opens the store again and searches it for that same
 * certificate.
 */
#include "TemporaryTrustedRoot.h"

#include <memory>
#include <stdexcept>
#include <windows.h>
// wincrypt.h needs windows.h's types first.
#include <wincrypt.h>

namespace vellmora::test {

namespace {

// Lets a unique_ptr close the store on each way out, also when the constructor throws.
struct StoreCloser
{
    void operator()(void *store) const noexcept { CertCloseStore(store, 0); }
};

} // namespace

TemporaryTrustedRoot::TemporaryTrustedRoot(const QByteArray &certificatePem)
{
    const auto pemSize = static_cast<DWORD>(certificatePem.size());
    DWORD size = 0;
    // With no buffer the call only reports the decoded length in size, which the second call then
    // takes as its buffer's capacity.
    if (!CryptStringToBinaryA(certificatePem.constData(), pemSize, CRYPT_STRING_BASE64HEADER,
                              nullptr, &size, nullptr, nullptr))
        throw std::runtime_error("not a PEM certificate");
    QByteArray der(static_cast<qsizetype>(size), '\0');
    if (!CryptStringToBinaryA(certificatePem.constData(), pemSize, CRYPT_STRING_BASE64HEADER,
                              reinterpret_cast<BYTE *>(der.data()), &size, nullptr, nullptr))
        throw std::runtime_error("not a PEM certificate");

    // The store that the program reads its roots from.
    const std::unique_ptr<void, StoreCloser> roots(CertOpenSystemStoreW(0, L"ROOT"));
    PCCERT_CONTEXT added = nullptr;
    if (!roots || !CertAddEncodedCertificateToStore(roots.get(), X509_ASN_ENCODING,
                                                    reinterpret_cast<const BYTE *>(der.data()),
                                                    size, CERT_STORE_ADD_REPLACE_EXISTING, &added))
        throw std::runtime_error("cannot add a trusted root");
    // This reference outlives the store handle closed on return; flag 0 in StoreCloser leaves
    // contexts still in use valid.
    m_certificate = added;
}

// Runs only after a constructor that did not throw, so m_certificate is set.
TemporaryTrustedRoot::~TemporaryTrustedRoot()
{
    const auto certificate = static_cast<PCCERT_CONTEXT>(m_certificate);
    // The deletion frees the context it is given: hand it a second reference.
    CertDeleteCertificateFromStore(CertDuplicateCertificateContext(certificate));
    // Gives back the reference that the constructor kept.
    CertFreeCertificateContext(certificate);
}

bool TemporaryTrustedRoot::held() const
{
    const std::unique_ptr<void, StoreCloser> roots(CertOpenSystemStoreW(0, L"ROOT"));
    const auto certificate = static_cast<PCCERT_CONTEXT>(m_certificate);
    PCCERT_CONTEXT found = roots ? CertFindCertificateInStore(
                                       roots.get(), X509_ASN_ENCODING, 0, CERT_FIND_EXISTING,
                                       certificate, nullptr)
                                 : nullptr;
    // Freeing null is allowed, and afterwards found is only compared, not followed.
    CertFreeCertificateContext(found);
    return found != nullptr;
}

} // namespace vellmora::test
