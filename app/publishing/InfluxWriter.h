#pragma once

#include "CurlEasy.h"
#include "PublishingSettings.h"
#include "TlsRoots.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>
#include <array>
#include <chrono>
#include <vector>

namespace vellmora {

// Writes line protocol to InfluxDB 1.x (POST /write?db=…, Basic login when
// User is set), InfluxDB 2.x (POST /api/v2/write?org=…&bucket=…, "Token"
// login) or VictoriaMetrics, which takes either, and takes points back where
// the database can. One connection kept alive for all requests, no proxy, no
// redirect; https is verified against roots as the device's is.
class InfluxWriter
{
public:
    static constexpr std::chrono::milliseconds kLimit{10'000};

    // settings must be enabled and valid (readPublishingSettings).
    InfluxWriter(const InfluxSettings &settings, TlsRoots roots,
                 std::chrono::milliseconds limit = kLimit);

    InfluxWriter(const InfluxWriter &) = delete;
    InfluxWriter &operator=(const InfluxWriter &) = delete;

    // The target for messages: its URL without a login.
    QString targetName() const;

    // Sends lines, seconds precision. Raises EPublishError naming the target
    // and why: no connection, no answer within the limit, or the status and
    // the server's own error text.
    void write(QByteArrayView lines);

    // Sends an empty write: the server is there, takes the login and knows
    // the database or bucket, without a point being stored.
    void check() { write({}); }

    // Deletes the points of the series "measurement,meter=<meter>" at each
    // time of times (seconds since the epoch, oldest first): InfluxDB 1.x
    // by DELETE statements through /query, InfluxDB 2.x through
    // /api/v2/delete, a request per run of consecutive days. Answers false,
    // deleting nothing, when the database has no such request
    // (VictoriaMetrics); raises EPublishError as write does.
    bool deletePoints(const std::vector<qint64> &times);

    // The requests deletePoints makes, as "POST <url>" and the body, for the
    // dry run.
    QString deleteRequests(const std::vector<qint64> &times) const;

private:
    struct Request
    {
        QUrl url;
        QByteArray body;
        QByteArray contentType;
    };
    // path below the URL's, with the database or org and bucket.
    QUrl endpoint(QStringView path, bool withPrecision) const;
    std::vector<Request> deleteRequestsFor(const std::vector<qint64> &times) const;
    // Raises EPublishError naming the target and why; answers false only
    // when mayBeUnknown and the server does not serve the request's path.
    bool post(const Request &request, bool mayBeUnknown = false);

    InfluxSettings m_settings;
    TlsRoots m_roots; // before the handle, which points at them
    std::chrono::milliseconds m_limit;
    QUrl m_base;                // the URL without "/" at the end of its path
    QByteArray m_authorization; // the header line, for InfluxDB 2.x
    QByteArray m_response;
    std::array<char, CURL_ERROR_SIZE> m_error{};
    CurlEasy m_curl;
};

} // namespace vellmora
