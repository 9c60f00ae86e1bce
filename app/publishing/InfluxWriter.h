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

namespace vellmora {

// Writes line protocol to InfluxDB 1.x (POST /write?db=…, Basic login when
// User is set), InfluxDB 2.x (POST /api/v2/write?org=…&bucket=…, "Token"
// login) or VictoriaMetrics, which takes either. One connection per request,
// no proxy, no redirect; https is verified against roots as the device's is.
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

private:
    InfluxSettings m_settings;
    TlsRoots m_roots; // before the handle, which points at them
    std::chrono::milliseconds m_limit;
    QUrl m_endpoint;
    QByteArray m_response;
    std::array<char, CURL_ERROR_SIZE> m_error{};
    CurlEasy m_curl;
};

} // namespace vellmora
