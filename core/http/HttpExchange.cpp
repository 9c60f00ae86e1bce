#include "HttpExchange.h"

#include "BodySink.h"
#include "TransferError.h"

#include <algorithm>

namespace vellmora {

namespace {

constexpr QByteArrayView kAccept =
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
constexpr QByteArrayView kUserAgent = "User-Agent: Mozilla/3.0 (compatible; Indy Library)";

// Larger reads mean fewer calls into the file for a big body; the memory is
// allocated once per download.
constexpr long kReceiveBufferSize = 128 * 1024;

} // namespace

HttpExchange::HttpExchange(const QString &url, TransferLimits limits, TlsRoots roots)
    : m_limits(limits), m_roots(std::move(roots))
{
    std::optional<HttpUrl> parsed = HttpUrl::parse(url);
    if (!parsed)
        throw ETransferError(QStringLiteral("Unusable URL: %1").arg(url));
    m_url = std::move(*parsed);

    const QByteArray host = m_url.ipv6Literal ? '[' + m_url.host + ']' : m_url.host;
    // Path and query go out through CURLOPT_REQUEST_TARGET exactly as read;
    // the URL that libcurl gets only says where to connect.
    const QByteArray where = QByteArray(m_url.tls ? "https://" : "http://") + host + ':' +
                             QByteArray::number(m_url.port) + '/';
    m_curl.set(CURLOPT_URL, where.constData());
    m_curl.set(CURLOPT_REQUEST_TARGET, m_url.target.constData());
    m_curl.set(CURLOPT_PROTOCOLS_STR, "http,https");
    m_curl.set(CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1});
    // Our own Host header, put first, replaces libcurl's; Accept and
    // User-Agent replace libcurl's the same way, and nothing else is sent.
    m_curl.setList(CURLOPT_HTTPHEADER, {"Host: " + m_url.hostHeader, kAccept, kUserAgent});
    // An empty proxy also overrides http_proxy and its kin.
    m_curl.set(CURLOPT_PROXY, "");
    m_curl.set(CURLOPT_FOLLOWLOCATION, 0L);
    m_curl.set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // Chunks reach onBody as sent, so that their lines are held to the same
    // length limit as the head's; ChunkedDecoder unwraps them.
    m_curl.set(CURLOPT_HTTP_TRANSFER_DECODING, 0L);
    m_curl.set(CURLOPT_IPRESOLVE,
               m_url.ipv6Literal ? long{CURL_IPRESOLVE_V6} : long{CURL_IPRESOLVE_V4});
    m_curl.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_limits.connect.count()));
    m_curl.set(CURLOPT_FORBID_REUSE, 1L);
    m_curl.set(CURLOPT_NOSIGNAL, 1L);
    m_curl.set(CURLOPT_BUFFERSIZE, kReceiveBufferSize);

    m_curl.set(CURLOPT_SSL_VERIFYPEER, 1L);
    m_curl.set(CURLOPT_SSL_VERIFYHOST, 2L);
    m_curl.set(CURLOPT_SSLVERSION, long{CURL_SSLVERSION_TLSv1_2});
    m_roots.applyTo(m_curl);

    m_curl.set(CURLOPT_ERRORBUFFER, m_curlError.data());
    m_curl.set(CURLOPT_HEADERFUNCTION, &HttpExchange::onHeader);
    m_curl.set(CURLOPT_HEADERDATA, this);
    m_curl.set(CURLOPT_WRITEFUNCTION, &HttpExchange::onBody);
    m_curl.set(CURLOPT_WRITEDATA, this);
    m_curl.set(CURLOPT_PREREQFUNCTION, &HttpExchange::onRequestReady);
    m_curl.set(CURLOPT_PREREQDATA, this);
    m_curl.set(CURLOPT_XFERINFOFUNCTION, &HttpExchange::onProgress);
    m_curl.set(CURLOPT_XFERINFODATA, this);
    m_curl.set(CURLOPT_NOPROGRESS, 0L);
}

void HttpExchange::connectTo(const QByteArray &hostAndPort)
{
    m_curl.setList(CURLOPT_CONNECT_TO, {"::" + hostAndPort});
}

void HttpExchange::get(BodySink &sink)
{
    m_sink = &sink;
    const CURLcode result = m_curl.perform();
    m_sink = nullptr;

    if (m_error)
        std::rethrow_exception(m_error);
    if (m_timedOut)
        throw ETransferError(
            QStringLiteral("No byte came for %1 ms").arg(m_limits.silence.count()));
    if (!m_rejection.isEmpty())
        throw ETransferError(m_rejection);
    if (!bodyComplete(result)) {
        throwIfNoConnection(result);
        const QString detail =
            QString::fromUtf8(m_curlError[0] ? m_curlError.data() : curl_easy_strerror(result));
        throw ETransferError(m_head.isComplete()
                                 ? detail
                                 : QStringLiteral("Incomplete response head: %1").arg(detail));
    }
}

void HttpExchange::throwIfNoConnection(CURLcode result) const
{
    const QString where =
        QString::fromLatin1((m_url.ipv6Literal ? '[' + m_url.host + ']' : m_url.host) + ':' +
                            QByteArray::number(m_url.port));
    switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
        throw ETransferError(
            QStringLiteral("could not resolve the name %1").arg(QString::fromLatin1(m_url.host)),
            true);
    case CURLE_COULDNT_CONNECT:
        throw ETransferError(QStringLiteral("could not connect to %1").arg(where), true);
    case CURLE_OPERATION_TIMEDOUT: {
        // The connect limit also covers the TLS handshake, which needs a
        // connection; only a timeout before there was one counts here.
        curl_off_t connectTime = 0;
        if (curl_easy_getinfo(m_curl.get(), CURLINFO_CONNECT_TIME_T, &connectTime) == CURLE_OK &&
            connectTime == 0)
            throw ETransferError(QStringLiteral("could not connect to %1 within %2 ms")
                                     .arg(where)
                                     .arg(m_limits.connect.count()),
                                 true);
        return;
    }
    default:
        return;
    }
}

bool HttpExchange::bodyComplete(CURLcode result) const
{
    if (!m_head.isComplete())
        return false;
    if (m_head.isChunked()) {
        // A chunked body ends with its last chunk, never with the connection.
        return result == CURLE_OK && (m_chunks.isDone() || m_head.statusCode() == 204);
    }
    switch (result) {
    case CURLE_OK:
        return true;
    case CURLE_RECV_ERROR:
        // A body without length ends with the connection, however it ends.
        return !m_head.hasContentLength();
    default:
        // CURLE_PARTIAL_FILE among them: the connection closed before
        // Content-Length bytes came. A day file cut short would give the day
        // a wrong value for good, so it fails like any other transfer.
        return false;
    }
}

bool HttpExchange::takeHeader(QByteArrayView line)
{
    m_lastByte = std::chrono::steady_clock::now();
    if (m_head.addLine(line))
        return true;
    if (m_head.refusedStatus()) {
        m_rejection = QStringLiteral("HTTP %1").arg(m_head.statusCode());
        return false;
    }
    m_rejection =
        QStringLiteral("Response refused at: %1")
            .arg(QString::fromLatin1(line.first(std::min<qsizetype>(line.size(), 200)).trimmed()));
    return false;
}

bool HttpExchange::takeBody(QByteArrayView bytes)
{
    m_lastByte = std::chrono::steady_clock::now();
    // libcurl only hands over a body once the head is through, and
    // ResponseHead stops every head that does not allow one.
    if (!m_head.isComplete())
        return false;
    if (m_head.isChunked())
        return m_chunks.feed(bytes, *m_sink);
    return m_sink->write(bytes);
}

std::size_t HttpExchange::deliver(bool (HttpExchange::*take)(QByteArrayView), const char *data,
                                  std::size_t size) noexcept
{
    // Nothing may be thrown through libcurl: keep it for get() and stop.
    try {
        return (this->*take)(QByteArrayView(data, static_cast<qsizetype>(size))) ? size : 0;
    } catch (...) {
        m_error = std::current_exception();
        return 0;
    }
}

std::size_t HttpExchange::onHeader(char *data, std::size_t, std::size_t size, void *self) noexcept
{
    return static_cast<HttpExchange *>(self)->deliver(&HttpExchange::takeHeader, data, size);
}

std::size_t HttpExchange::onBody(char *data, std::size_t, std::size_t size, void *self) noexcept
{
    return static_cast<HttpExchange *>(self)->deliver(&HttpExchange::takeBody, data, size);
}

int HttpExchange::onRequestReady(void *self, char *, char *, int, int) noexcept
{
    auto *exchange = static_cast<HttpExchange *>(self);
    exchange->m_requestSent = true;
    exchange->m_lastByte = std::chrono::steady_clock::now();
    return CURL_PREREQFUNC_OK;
}

int HttpExchange::onProgress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept
{
    // libcurl calls this after every read and at least once a second while
    // the connection is silent.
    auto *exchange = static_cast<HttpExchange *>(self);
    if (!exchange->m_requestSent)
        return 0;
    if (std::chrono::steady_clock::now() - exchange->m_lastByte <= exchange->m_limits.silence)
        return 0;
    exchange->m_timedOut = true;
    return 1;
}

} // namespace vellmora
