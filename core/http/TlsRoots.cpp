#include "TlsRoots.h"

#include "CurlEasy.h"

#include <QFile>
#include <QtGlobal>
#include <memory>
#include <mutex>
#include <utility>

#ifdef Q_OS_WIN
// Before OpenSSL's headers, which undefine wincrypt.h's X509_NAME and the like.
#include <windows.h>
// wincrypt.h needs windows.h's types first.
#include <wincrypt.h>
#endif
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace vellmora {

namespace {

#ifdef Q_OS_WIN
struct SystemStoreCloser
{
    void operator()(void *store) const noexcept { CertCloseStore(store, 0); }
};

// Windows keeps the roots it trusts in its "ROOT" certificate store, not in
// files: each goes into the store as OpenSSL reads it. One that OpenSSL cannot
// parse is left out rather than failing every https download.
bool addSystemRoots(X509_STORE *store)
{
    const std::unique_ptr<void, SystemStoreCloser> system(CertOpenSystemStoreW(0, L"ROOT"));
    if (!system)
        return false;
    // The enumeration frees each context as it hands out the next.
    for (PCCERT_CONTEXT entry = CertEnumCertificatesInStore(system.get(), nullptr); entry;
         entry = CertEnumCertificatesInStore(system.get(), entry)) {
        const unsigned char *der = entry->pbCertEncoded;
        X509 *certificate = d2i_X509(nullptr, &der, static_cast<long>(entry->cbCertEncoded));
        if (!certificate)
            continue;
        X509_STORE_add_cert(store, certificate);
        X509_free(certificate);
    }
    return true;
}
#endif

} // namespace

// libcurl would read the whole CA bundle into every connection's TLS context,
// which with OpenSSL 3 costs as much as a day's download many times over. The
// roots go into one store here instead, read on the first handshake, and each
// connection's context gets that store in place of the empty one libcurl
// made, with the verification flags libcurl set on it.
struct TlsRoots::Store
{
    // A PEM file and a hashed certificate folder (empty for none); neither
    // for Windows' own store of trusted roots.
    QByteArray bundle;
    QByteArray folder;

    std::mutex mutex;
    bool loaded = false;
    X509_STORE *roots = nullptr; // null when the roots could not be read

    Store(QByteArray bundleFile, QByteArray certificateFolder)
        : bundle(std::move(bundleFile)), folder(std::move(certificateFolder))
    {}
    ~Store() { X509_STORE_free(roots); }
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // The loaders libcurl uses for CURLOPT_CAINFO and CURLOPT_CAPATH.
    bool loadFiles(X509_STORE *store) const
    {
        return X509_STORE_load_file(store, bundle.constData()) == 1 &&
               (folder.isEmpty() || X509_STORE_load_path(store, folder.constData()) == 1);
    }

    void load()
    {
        X509_STORE *store = X509_STORE_new();
#ifdef Q_OS_WIN
        const bool ok = store && (bundle.isEmpty() ? addSystemRoots(store) : loadFiles(store));
#else
        const bool ok = store && loadFiles(store);
#endif
        if (ok)
            roots = store;
        else
            X509_STORE_free(store);
    }

    bool installInto(SSL_CTX *context)
    {
        const std::lock_guard lock(mutex);
        if (!std::exchange(loaded, true))
            load();
        if (!roots)
            return false;
        const unsigned long flags =
            X509_VERIFY_PARAM_get_flags(X509_STORE_get0_param(SSL_CTX_get_cert_store(context)));
        if (X509_STORE_set_flags(roots, flags) != 1)
            return false;
        SSL_CTX_set1_cert_store(context, roots);
        return true;
    }

    static CURLcode hand(CURL *, void *sslContext, void *self) noexcept
    {
        return static_cast<Store *>(self)->installInto(static_cast<SSL_CTX *>(sslContext))
                   ? CURLE_OK
                   : CURLE_SSL_CACERT_BADFILE;
    }
};

#ifdef Q_OS_WIN

TlsRoots::TlsRoots() : m_store(std::make_shared<Store>(QByteArray(), QByteArray())) {}

#else

namespace {

struct BuiltInRoots
{
    QByteArray bundle;
    QByteArray folder;
};

// What libcurl reads when told nothing else: paths built into it.
const BuiltInRoots &builtInRoots()
{
    static const BuiltInRoots paths = [] {
        CurlEasy probe;
        const auto path = [&](CURLINFO info) {
            const char *builtIn = nullptr;
            if (curl_easy_getinfo(probe.get(), info, &builtIn) != CURLE_OK || !builtIn)
                return QByteArray();
            return QByteArray(builtIn);
        };
        return BuiltInRoots{path(CURLINFO_CAINFO), path(CURLINFO_CAPATH)};
    }();
    return paths;
}

} // namespace

TlsRoots::TlsRoots()
    : m_store(std::make_shared<Store>(builtInRoots().bundle, builtInRoots().folder))
{}

#endif

TlsRoots TlsRoots::only(const QString &pemFile)
{
    TlsRoots roots(std::make_shared<Store>(QFile::encodeName(pemFile), QByteArray()));
    roots.m_onlyFile = pemFile;
    return roots;
}

void TlsRoots::applyTo(CurlEasy &curl) const
{
#ifndef Q_OS_WIN
    if (m_store->bundle.isEmpty())
        return; // a libcurl without a bundle of its own: its defaults stay
#endif
    curl.set(CURLOPT_CAINFO, static_cast<const char *>(nullptr));
    curl.set(CURLOPT_CAPATH, static_cast<const char *>(nullptr));
    curl.set(CURLOPT_SSL_CTX_FUNCTION, &Store::hand);
    curl.set(CURLOPT_SSL_CTX_DATA, m_store.get());
}

bool TlsRoots::applyTo(ssl_ctx_st *context) const
{
#ifndef Q_OS_WIN
    if (m_store->bundle.isEmpty())
        return SSL_CTX_set_default_verify_paths(context) == 1;
#endif
    return m_store->installInto(context);
}

TlsRoots::TlsRoots(std::shared_ptr<Store> store) : m_store(std::move(store)) {}

} // namespace vellmora
