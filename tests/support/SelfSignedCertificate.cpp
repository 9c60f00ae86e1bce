/*
 * Builds a P-256 key and a certificate signed with it, then writes both as PEM through in-memory
 * BIOs. Each OpenSSL result passes through check(), which turns a failure into an exception while
 * the owning handles free what exists so far.
 */
#include "SelfSignedCertificate.h"

#include "OpenSslHandles.h"

#include <memory>
#include <openssl/pem.h>
#include <stdexcept>

namespace vellmora::test {

namespace {

void check(bool ok)
{
    if (!ok)
        throw std::runtime_error("OpenSSL cannot make a test certificate");
}

void addExtension(X509 *certificate, int nid, const char *value)
{
    // The certificate is both issuer and subject in this context, as it signs itself.
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    const ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    // X509_add_ext adds a copy at the end (-1), so the handle still frees its own extension.
    check(extension && X509_add_ext(certificate, extension.get(), -1) == 1);
}

template <typename Write> QByteArray toPem(Write write)
{
    const BioPtr bio(BIO_new(BIO_s_mem()));
    check(bio && write(bio.get()) == 1);
    char *data = nullptr;
    // data points into the BIO's memory, so the bytes are copied out before bio is freed.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

} // namespace

SelfSignedCertificate SelfSignedCertificate::create(const QByteArray &subjectAltNames)
{
    const KeyPtr key(EVP_EC_gen("P-256"));
    const CertificatePtr certificate(X509_new());
    check(key && certificate);

    X509 *const cert = certificate.get();
    // Versions count from zero: 2 means X.509 v3, which extensions require.
    check(X509_set_version(cert, 2) == 1);
    check(ASN1_INTEGER_set(X509_get_serialNumber(cert), 1) == 1);
    // Valid from an hour ago until 24 hours from now.
    check(X509_gmtime_adj(X509_getm_notBefore(cert), -3600) != nullptr);
    check(X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600) != nullptr);
    check(X509_set_pubkey(cert, key.get()) == 1);
    X509_NAME *const name = X509_get_subject_name(cert);
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char *>("Loopback device"), -1,
                                     -1, 0) == 1);
    check(X509_set_issuer_name(cert, name) == 1);
    addExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, NID_subject_alt_name, subjectAltNames.constData());
    // Comes after every other change, since the signature covers them. Success is the signature's
    // length, not 1.
    check(X509_sign(cert, key.get(), EVP_sha256()) > 0);

    return {toPem([&](BIO *bio) { return PEM_write_bio_X509(bio, cert); }), toPem([&](BIO *bio) {
                // No cipher and no passphrase: the key is written unencrypted.
                return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr,
                                                nullptr);
            })};
}

} // namespace vellmora::test
