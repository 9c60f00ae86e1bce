#include "TlsRoots.h"

#include "CurlEasy.h"

#include <QFile>
#include <QtGlobal>
#include <mutex>
#include <utility>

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
// times over. The bundle (and the certificate folder, for the system's roots)
// goes into one store here instead, read on the first handshake, and each
// connection's context gets that store in place of the empty one libcurl
// made, with the verification flags libcurl set on it.
struct TlsRoots::Store
{
    QByteArray bundle; // PEM file
    QByteArray folder; // hashed certificate folder; empty for none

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
    void load()
    {
        X509_STORE *store = X509_STORE_new();
        if (store && X509_STORE_load_file(store, bundle.constData()) == 1 &&
            (folder.isEmpty() || X509_STORE_load_path(store, folder.constData()) == 1))
            roots = store;
        else
            X509_STORE_free(store);
    }

    static CURLcode hand(CURL *, void *sslContext, void *self) noexcept
    {
        auto *store = static_cast<Store *>(self);
        auto *context = static_cast<SSL_CTX *>(sslContext);
        const std::lock_guard lock(store->mutex);
        if (!std::exchange(store->loaded, true))
            store->load();
        if (!store->roots)
            return CURLE_SSL_CACERT_BADFILE;
        const unsigned long flags =
            X509_VERIFY_PARAM_get_flags(X509_STORE_get0_param(SSL_CTX_get_cert_store(context)));
        if (X509_STORE_set_flags(store->roots, flags) != 1)
            return CURLE_SSL_CACERT_BADFILE;
        SSL_CTX_set1_cert_store(context, store->roots);
        return CURLE_OK;
    }
};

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

TlsRoots TlsRoots::only(const QString &pemFile)
{
    return TlsRoots(std::make_shared<Store>(QFile::encodeName(pemFile), QByteArray()));
}

void TlsRoots::applyTo(CurlEasy &curl) const
{
    if (m_store->bundle.isEmpty())
        return; // a libcurl without a bundle of its own: its defaults stay
    curl.set(CURLOPT_CAINFO, static_cast<const char *>(nullptr));
    curl.set(CURLOPT_CAPATH, static_cast<const char *>(nullptr));
    curl.set(CURLOPT_SSL_CTX_FUNCTION, &Store::hand);
    curl.set(CURLOPT_SSL_CTX_DATA, m_store.get());
}

#endif

TlsRoots::TlsRoots(std::shared_ptr<Store> store) : m_store(std::move(store)) {}

} // namespace vellmora
