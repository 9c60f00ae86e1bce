/*
 * Ties OpenSSL's C objects to unique_ptr, with the matching free function built into the deleter's
 * type, so a handle stores no function pointer.
 */
#pragma once

#include <memory>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace vellmora::test {

// Owners for the OpenSSL objects the loopback device and its certificates use.
template <auto Free> struct OpenSslFree
{
    // Discards what Free returns, as BIO_free gives an int; unique_ptr never calls this for null.
    template <typename T> void operator()(T *object) const noexcept { Free(object); }
};

using BioPtr = std::unique_ptr<BIO, OpenSslFree<BIO_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY_free>>;
using CertificatePtr = std::unique_ptr<X509, OpenSslFree<X509_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, OpenSslFree<X509_EXTENSION_free>>;
using SslContextPtr = std::unique_ptr<SSL_CTX, OpenSslFree<SSL_CTX_free>>;
using SslPtr = std::unique_ptr<SSL, OpenSslFree<SSL_free>>;

} // namespace vellmora::test
