#pragma once

#include "ChunkedDecoder.h"
#include "CurlEasy.h"
#include "HttpUrl.h"
#include "ResponseHead.h"
#include "TlsRoots.h"
#include "TransferLimits.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <chrono>
#include <exception>

namespace vellmora {

class BodySink;

// One HTTP/1.1 GET on one connection of its own, with exactly the request
// head the device has always seen: the request line, Host, Accept and
// User-Agent. No proxy, no redirect, no credentials, no content decoding;
// https is verified against the trusted roots given (the system's unless
// told otherwise) and the URL's host.
// Only a final status from 200 to 299 lets the body through, and then as it
// arrives: nothing of a failing response reaches the sink.
class HttpExchange
{
public:
    // Throws ETransferError for a URL that cannot be fetched (HttpUrl::parse);
    // nothing goes out before get().
    HttpExchange(const QString &url, TransferLimits limits, TlsRoots roots = {});

    HttpExchange(const HttpExchange &) = delete;
    HttpExchange &operator=(const HttpExchange &) = delete;

    // For tests: connect to hostAndPort ("127.0.0.1:8080", "[::1]:8080")
    // instead of the URL's host and port; the request stays the same.
    void connectTo(const QByteArray &hostAndPort);

    // Performs the exchange, once, and writes the body of a success to sink.
    // Throws ETransferError on every failure, including a body cut short of
    // its Content-Length or its last chunk and the sink's refusal; its text
    // says why ("HTTP 404", "could not connect to gasmeter:80").
    void get(BodySink &sink);

private:
    static std::size_t onHeader(char *data, std::size_t, std::size_t size, void *self) noexcept;
    static std::size_t onBody(char *data, std::size_t, std::size_t size, void *self) noexcept;
    static int onProgress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept;
    static int onRequestReady(void *self, char *, char *, int, int) noexcept;

    std::size_t deliver(bool (HttpExchange::*take)(QByteArrayView), const char *data,
                        std::size_t size) noexcept;
    bool takeHeader(QByteArrayView line);
    bool takeBody(QByteArrayView bytes);
    bool bodyComplete(CURLcode result) const;
    // Throws the ETransferError of a transfer that made no connection at all.
    void throwIfNoConnection(CURLcode result) const;

    HttpUrl m_url;
    TransferLimits m_limits;
    TlsRoots m_roots; // before the handle, which points at them
    CurlEasy m_curl;

    // What the exchange has seen.
    BodySink *m_sink = nullptr;
    ResponseHead m_head;
    ChunkedDecoder m_chunks;
    bool m_requestSent = false;
    bool m_timedOut = false;
    QString m_rejection; // why the head stopped the exchange
    std::chrono::steady_clock::time_point m_lastByte;
    std::exception_ptr m_error; // thrown inside a callback, rethrown after it
    std::array<char, CURL_ERROR_SIZE> m_curlError{};
};

} // namespace vellmora
