#include "LoopbackHttp.h"

#include "CurlEasy.h"

#include <stdexcept>

namespace vellmora::test {

namespace {

// libcurl may hand over a body in several pieces, so each is appended; returning less than it
// offered would abort the transfer.
size_t collect(char *bytes, size_t size, size_t count, void *body)
{
    static_cast<QByteArray *>(body)->append(bytes, static_cast<qsizetype>(size * count));
    return size * count;
}

} // namespace

HttpReply loopbackHttp(quint16 port, const HttpRequest &request)
{
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(port) + request.target;
    HttpReply reply;
    CurlEasy curl;
    curl.set(CURLOPT_URL, url.constData());
    curl.set(CURLOPT_CUSTOMREQUEST, request.method.constData());
    curl.set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    // Never a proxy from the environment: the server is on this machine.
    curl.set(CURLOPT_NOPROXY, "*");
    curl.set(CURLOPT_WRITEFUNCTION, &collect);
    curl.set(CURLOPT_WRITEDATA, &reply.body);
    // libcurl keeps only the pointer to the body, which request holds until perform() is done. The
    // explicit size lets a body contain zero bytes.
    if (request.method != "GET") {
        curl.set(CURLOPT_POSTFIELDS, request.body.constData());
        curl.set(CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    }
    const QByteArray contentType = "Content-Type: " + request.contentType;
    if (!request.contentType.isEmpty())
        curl.setList(CURLOPT_HTTPHEADER, {contentType});
    if (!request.credentials.isEmpty())
        curl.set(CURLOPT_USERPWD, request.credentials.constData());
    const CURLcode result = curl.perform();
    if (result != CURLE_OK)
        throw std::runtime_error(request.method.toStdString() + ' ' + url.toStdString() + ": " +
                                 curl_easy_strerror(result));
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

QByteArray formEncoded(std::initializer_list<std::pair<QByteArray, QByteArray>> fields)
{
    QByteArray encoded;
    for (const auto &[name, value] : fields) {
        // Each field adds at least its '=', so only the first one finds the text empty: db, gas
        // and q, "a b" give db=gas&q=a%20b.
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += name.toPercentEncoding() + '=' + value.toPercentEncoding();
    }
    return encoded;
}

} // namespace vellmora::test
