#pragma once

#include <QByteArray>
#include <chrono>
#include <initializer_list>
#include <utility>

namespace vellmora::test {

struct HttpReply
{
    long status = 0;
    QByteArray body;
};

struct HttpRequest
{
    static HttpRequest get(QByteArray target)
    {
        HttpRequest request;
        request.target = std::move(target);
        return request;
    }
    static HttpRequest post(QByteArray target, QByteArray body)
    {
        HttpRequest request;
        request.method = "POST";
        request.target = std::move(target);
        request.body = std::move(body);
        return request;
    }

    QByteArray method = "GET";
    // Path and query: "/ping", "/query?db=gas".
    QByteArray target;
    QByteArray body;
    QByteArray contentType;
    // "user:password" for basic authentication; empty: none.
    QByteArray credentials;
    std::chrono::milliseconds timeout = std::chrono::seconds(10);
};

// One request to a server that a test started on 127.0.0.1:port, for the
// tests' own look at what a server holds. Throws std::runtime_error when no
// answer came within the request's timeout.
HttpReply loopbackHttp(quint16 port, const HttpRequest &request);

// "name=value&..." with every byte outside the unreserved set escaped, as a
// query string or a form body ("+" must not reach a server as a space).
QByteArray formEncoded(std::initializer_list<std::pair<QByteArray, QByteArray>> fields);

} // namespace vellmora::test
