#include "TlsRoots.h"

#include "CurlEasy.h"

#include <QFile>
#include <QtGlobal>
#include <mutex>

#ifndef Q_OS_WIN
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#endif

namespace vellmora {

#ifdef Q_OS_WIN

// Windows: the system's roots are the certificate store, which libcurl asks
// itself; a PEM file goes to libcurl as it is.
struct TlsRoots::Store
{
    QString pemFile; // empty: the system's store
};

TlsRoots::TlsRoots() : m_store(std::make_shared<Store>()) {}

TlsRoots TlsRoots::only(const QString &pemFile)
{
    return TlsRoots(std::make_shared<Store>(Store{pemFile}));
}

void TlsRoots::applyTo(CurlEasy &curl) const
{
    if (m_store->pemFile.isEmpty()) {
        curl.set(CURLOPT_SSL_OPTIONS, long{CURLSSLOPT_NATIVE_CA});
        return;
    }
    curl.set(CURLOPT_CAINFO, QFile::encodeName(m_store->pemFile).constData());
    curl.set(CURLOPT_CAPATH, static_cast<const char *>(nullptr));
}

#else

// Elsewhere libcurl would read the whole CA bundle into every connection's
// TLS context, which with OpenSSL 3 costs as much as a day's download many
// times over. The bundle is read here once instead, and each context gets
// its certificates added to the store that libcurl has set up, flags and
// certificate folder included, just before the handshake.
struct TlsRoots::Store
{
    QByteArray bundle;  // the PEM file with the roots
    bool keepCaPath{};  // the system's certificate folder counts too

    std::once_flag loaded;
    X509_STORE *roots = nullptr; // null when the bundle could not be read

    Store(QByteArray bundleFile, bool systemFolder)
        : bundle(std::move(bundleFile)), keepCaPath(systemFolder)
    {}
    ~Store() { X509_STORE_free(roots); }
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    void load()
    {
        X509_STORE *store = X509_STORE_new();
        // The loader libcurl uses for CURLOPT_CAINFO.
        if (store && X509_STORE_load_file(store, bundle.constData()) == 1)
            roots = store;
        else
            X509_STORE_free(store);
    }

    static CURLcode addTo(CURL *, void *sslContext, void *self) noexcept
    {
        auto *store = static_cast<Store *>(self);
        std::call_once(store->loaded, [store] { store->load(); });
        if (!store->roots)
            return CURLE_SSL_CACERT_BADFILE;
        X509_STORE *target = SSL_CTX_get_cert_store(static_cast<SSL_CTX *>(sslContext));
        STACK_OF(X509_OBJECT) *objects = X509_STORE_get0_objects(store->roots);
        for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
            const X509_OBJECT *object = sk_X509_OBJECT_value(objects, i);
            int added = 1;
            if (X509 *certificate = X509_OBJECT_get0_X509(object))
                added = X509_STORE_add_cert(target, certificate);
            else if (X509_CRL *revoked = X509_OBJECT_get0_X509_CRL(object))
                added = X509_STORE_add_crl(target, revoked);
            if (added != 1)
                return CURLE_SSL_CACERT_BADFILE;
        }
        return CURLE_OK;
    }
};

namespace {

// The bundle libcurl reads when told nothing else: a path built into it.
QByteArray systemBundle()
{
    static const QByteArray path = [] {
        CurlEasy probe;
        const char *builtIn = nullptr;
        if (curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &builtIn) != CURLE_OK || !builtIn)
            return QByteArray();
        return QByteArray(builtIn);
    }();
    return path;
}

} // namespace

TlsRoots::TlsRoots() : m_store(std::make_shared<Store>(systemBundle(), true)) {}

TlsRoots TlsRoots::only(const QString &pemFile)
{
    return TlsRoots(std::make_shared<Store>(QFile::encodeName(pemFile), false));
}

void TlsRoots::applyTo(CurlEasy &curl) const
{
    if (m_store->bundle.isEmpty())
        return; // a libcurl without a bundle of its own: its defaults stay
    curl.set(CURLOPT_CAINFO, static_cast<const char *>(nullptr));
    if (!m_store->keepCaPath)
        curl.set(CURLOPT_CAPATH, static_cast<const char *>(nullptr));
    curl.set(CURLOPT_SSL_CTX_FUNCTION, &Store::addTo);
    curl.set(CURLOPT_SSL_CTX_DATA, m_store.get());
}

#endif

TlsRoots::TlsRoots(std::shared_ptr<Store> store) : m_store(std::move(store)) {}

} // namespace vellmora
