/*
 * Builds HTTP requests for InfluxDB's two API generations and sends them through one libcurl
 * handle that the constructor configures once. Writing and deleting both end in post, which sets
 * only what differs per request, performs it synchronously and turns a failed transfer or a bad
 * status into EPublishError. The body of the last answer stays in m_response, where deletePoints
 * reads it after post returns. Deletions are first planned as a list of requests, so that the dry
 * run prints the same list that would be sent.
 */
#include "InfluxWriter.h"

#include "Exceptions.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <array>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// Enough for any error text a server sends back; the rest is dropped.
constexpr qsizetype kMaxResponse = 64 * 1024;
constexpr qsizetype kMaxErrorText = 300;

// The callback libcurl calls for each piece of an answer, perhaps several times per request. It
// reports the full size even when part of the piece is dropped, because libcurl takes a smaller
// number as a failure and aborts the transfer.
std::size_t keepResponse(char *data, std::size_t, std::size_t size, void *target) noexcept
{
    auto *response = static_cast<QByteArray *>(target);
    const qsizetype room = kMaxResponse - response->size();
    response->append(data, std::min(static_cast<qsizetype>(size), std::max<qsizetype>(room, 0)));
    return size;
}

// InfluxDB 1.x answers {"error":"…"}, 2.x {"code":"…","message":"…"};
// anything else is shown as the text it is, on one line.
QString errorText(const QByteArray &body)
{
    // A body that is not JSON parses to an empty object, so both lookups below give empty strings
    // and the raw text is used.
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    QString text = object.value("error"_L1).toString();
    if (text.isEmpty())
        text = object.value("message"_L1).toString();
    if (text.isEmpty())
        text = QString::fromUtf8(body);
    text = text.simplified();
    // The limit applies after whitespace is collapsed. A text of 400 characters becomes its first
    // 300 and the ellipsis.
    if (text.size() > kMaxErrorText)
        text = text.left(kMaxErrorText) + u'…';
    return text;
}

// A string in InfluxQL: in single quotes, with a backslash before a quote or
// a backslash; an identifier the same in double quotes.
QString influxQlQuoted(QStringView text, QChar quote)
{
    QString quoted(quote);
    for (const QChar c : text) {
        if (c == quote || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return quoted + quote;
}

// The days to delete as runs of consecutive days, so that a request or a
// statement takes a whole run: first and last time of each.
std::vector<std::pair<qint64, qint64>> runsOf(const std::vector<qint64> &times)
{
    // Consecutive day starts lie 23, 24 or 25 hours apart in a zone with summer time, so a fixed
    // 24 hours would split a run each autumn.
    constexpr qint64 kLongestDay = 25 * 60 * 60; // a day that summer time ends
    std::vector<std::pair<qint64, qint64>> runs;
    for (const qint64 time : times) {
        // Needs times in ascending order. With 0, 86400 and 259200 the second extends the first
        // run, while the third lies 48 hours on and starts another: (0, 86400) and (259200,
        // 259200). A time that is not later than the last one also starts a run of its own.
        if (!runs.empty() && time > runs.back().second && time - runs.back().second <= kLongestDay)
            runs.back().second = time;
        else
            runs.emplace_back(time, time);
    }
    return runs;
}

// UTC makes Qt end the text in "Z": 0 gives "1970-01-01T00:00:00Z".
QString rfc3339(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

// A request's "Content-Type: …" line.
QByteArray contentTypeLine(QByteArrayView type)
{
    return "Content-Type: " + type.toByteArray();
}

} // namespace

InfluxWriter::InfluxWriter(const InfluxSettings &settings, TlsRoots roots,
                           std::chrono::milliseconds limit)
    : m_settings(settings), m_roots(std::move(roots)), m_limit(limit), m_base(settings.url)
{
    // The endpoint paths begin with "/", so "/influx/" is cut to "/influx" and later gives
    // "/influx/write" rather than a double slash. A path of just "/" becomes empty.
    QString path = m_base.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    m_base.setPath(path);

    m_curl.set(CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its timeouts, which would not suit a process with
    // several threads.
    m_curl.set(CURLOPT_NOSIGNAL, 1L);
    // An empty string, unlike an unset option, also overrides proxies named in the environment.
    m_curl.set(CURLOPT_PROXY, "");
    m_curl.set(CURLOPT_FOLLOWLOCATION, 0L);
    m_curl.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_limit.count()));
    // Bounds the whole request, connecting included, so the two limits do not add up.
    m_curl.set(CURLOPT_TIMEOUT_MS, static_cast<long>(m_limit.count()));
    m_curl.set(CURLOPT_POST, 1L);
    m_roots.applyTo(m_curl);

    // The two logins exclude each other: with version 2 the token goes into a header line that
    // post adds, otherwise libcurl makes the Basic header and m_authorization stays empty.
    if (settings.version == 2) {
        if (!settings.token.isEmpty())
            m_authorization = "Authorization: Token " + settings.token.toUtf8();
    } else if (!settings.user.isEmpty()) {
        m_curl.set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        m_curl.set(CURLOPT_USERNAME, settings.user.toUtf8().constData());
        m_curl.set(CURLOPT_PASSWORD, settings.password.toUtf8().constData());
    }
    m_curl.set(CURLOPT_WRITEFUNCTION, &keepResponse);
    // libcurl keeps the bare addresses of m_response and m_error, so both must stay where they are
    // for as long as the handle is used.
    m_curl.set(CURLOPT_WRITEDATA, &m_response);
    m_curl.set(CURLOPT_ERRORBUFFER, m_error.data());
}

QString InfluxWriter::targetName() const
{
    return QUrl(m_settings.url).toString(QUrl::RemoveUserInfo);
}

QUrl InfluxWriter::endpoint(QStringView path, bool withPrecision) const
{
    // Names pre-encoded, so that a "&" or "=" in them stays theirs.
    const auto encoded = [](const QString &text) {
        return QString::fromUtf8(QUrl::toPercentEncoding(text));
    };
    // Starts from a copy of m_base, so a path prefix in the configured URL is kept in front of the
    // API's path.
    QUrl url = m_base;
    url.setPath(m_base.path() + path.toString());
    QUrlQuery query;
    if (m_settings.version == 2) {
        query.addQueryItem(u"org"_s, encoded(m_settings.org));
        query.addQueryItem(u"bucket"_s, encoded(m_settings.bucket));
    } else {
        query.addQueryItem(u"db"_s, encoded(m_settings.database));
    }
    if (withPrecision)
        query.addQueryItem(u"precision"_s, u"s"_s);
    url.setQuery(query);
    return url;
}

// Leaves mayBeUnknown off, so a path the server does not know raises an error here instead of
// giving false.
void InfluxWriter::write(QByteArrayView lines)
{
    post({endpoint(m_settings.version == 2 ? u"/api/v2/write" : u"/write", true),
          lines.toByteArray(), "text/plain; charset=utf-8"});
}

// Both callers rely on the shape of the result: no request for empty times, one per run for
// version 2, and otherwise a single request with one statement per run.
std::vector<InfluxWriter::Request>
InfluxWriter::deleteRequestsFor(const std::vector<qint64> &times) const
{
    std::vector<Request> requests;
    const std::vector<std::pair<qint64, qint64>> runs = runsOf(times);
    if (runs.empty())
        return requests;
    // The multi-argument arg fills all places in one pass, so a "%2" within a measurement's name
    // is not taken for a placeholder.
    if (m_settings.version == 2) {
        // The predicate's values in double quotes, as InfluxDB 2.x reads them.
        const QString predicate = u"_measurement=%1 AND meter=%2"_s.arg(
            influxQlQuoted(m_settings.measurement, u'"'), influxQlQuoted(m_settings.meter, u'"'));
        for (const auto &[first, last] : runs) {
            const QJsonObject body{{u"start"_s, rfc3339(first)},
                                   {u"stop"_s, rfc3339(last)},
                                   {u"predicate"_s, predicate}};
            requests.push_back({endpoint(u"/api/v2/delete", false),
                                QJsonDocument(body).toJson(QJsonDocument::Compact),
                                "application/json"});
        }
        return requests;
    }
    QStringList statements;
    for (const auto &[first, last] : runs)
        statements << u"DELETE FROM %1 WHERE %2=%3 AND time >= %4s AND time <= %5s"_s.arg(
            influxQlQuoted(m_settings.measurement, u'"'), influxQlQuoted(u"meter", u'"'),
            influxQlQuoted(m_settings.meter, u'\''), QString::number(first), QString::number(last));
    // The statements are percent-encoded as a whole, since a "&" or "+" in a name would otherwise
    // be read as form syntax.
    requests.push_back({endpoint(u"/query", false),
                        "q=" + QUrl::toPercentEncoding(statements.join(u"; "_s)),
                        "application/x-www-form-urlencoded"});
    return requests;
}

// With empty times there is nothing to send and the answer is true.
bool InfluxWriter::deletePoints(const std::vector<qint64> &times)
{
    for (const Request &request : deleteRequestsFor(times)) {
        if (!post(request, true))
            return false;
        if (m_settings.version == 2)
            continue;
        // InfluxDB 1.x answers 200 whatever the statements did: each says
        // for itself. A server that answers with something else than a
        // result per statement (VictoriaMetrics shows its databases) did not
        // delete anything.
        const QJsonArray results =
            QJsonDocument::fromJson(m_response).object().value("results"_L1).toArray();
        // The single 1.x request holds one statement per run, so runsOf gives the number of
        // results to expect. Three separate runs need three results.
        const auto statements = static_cast<qsizetype>(runsOf(times).size());
        if (results.size() != statements)
            return false;
        for (const QJsonValue &result : results) {
            const QJsonObject object = result.toObject();
            // Rows in a result mean the server answered a query, not a deletion.
            if (object.contains("series"_L1))
                return false;
            if (const QString error = object.value("error"_L1).toString(); !error.isEmpty())
                throw EPublishError(
                    u"InfluxDB %1: %2"_s.arg(targetName(), errorText(error.toUtf8())));
        }
    }
    return true;
}

QString InfluxWriter::deleteRequests(const std::vector<qint64> &times) const
{
    QString text;
    for (const Request &request : deleteRequestsFor(times)) {
        // Undoes the form encoding, so that the dry run shows readable statements after "q=".
        const QByteArray body = request.contentType.startsWith("application/x-www-form-urlencoded")
                                    ? QByteArray::fromPercentEncoding(request.body)
                                    : request.body;
        text += u"POST "_s + request.url.toString(QUrl::RemoveUserInfo | QUrl::PrettyDecoded) +
                u'\n' + QString::fromUtf8(body) + u'\n';
    }
    return text;
}

// Returns true for any 2xx status. The handle, m_response and m_error are shared by all requests,
// so calls must not overlap.
bool InfluxWriter::post(const Request &request, bool mayBeUnknown)
{
    const QByteArray url = request.url.toEncoded();
    m_curl.set(CURLOPT_URL, url.constData());
    // No "Expect: 100-continue": a server that ignores it would cost a second
    // per batch.
    const QByteArray type = contentTypeLine(request.contentType);
    if (m_authorization.isEmpty())
        m_curl.setList(CURLOPT_HTTPHEADER, {type, "Expect:"});
    else
        m_curl.setList(CURLOPT_HTTPHEADER, {type, "Expect:", m_authorization});
    // libcurl does not copy the body, so request must outlive perform. The explicit size lets
    // check send an empty body and spares libcurl from looking for a terminating zero.
    m_curl.set(CURLOPT_POSTFIELDS, request.body.constData());
    m_curl.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    // keepResponse only appends, so without this the previous answer would run into the new one.
    m_response.clear();
    m_error.fill(0);

    const CURLcode result = m_curl.perform();
    QString why;
    switch (result) {
    case CURLE_OK:
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
        why = u"the name %1 could not be resolved"_s.arg(m_base.host());
        break;
    case CURLE_COULDNT_CONNECT:
        why = u"could not connect to %1:%2"_s.arg(
            m_base.host(), QString::number(m_base.port(m_base.scheme() == "https"_L1 ? 443 : 80)));
        break;
    case CURLE_OPERATION_TIMEDOUT:
        why = u"no answer within %1 s"_s.arg(m_limit.count() / 1000);
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
        why = u"its certificate is not trusted"_s;
        break;
    default:
        // libcurl may leave the buffer untouched, which the zero fill before perform makes
        // visible; its general text for the code then stands in.
        why = QString::fromUtf8(m_error[0] ? m_error.data() : curl_easy_strerror(result));
        break;
    }
    // An empty why means that the transfer itself worked. An HTTP error such as 401 is still a
    // completed transfer to libcurl, so the status is judged separately.
    if (why.isEmpty()) {
        long status = 0;
        curl_easy_getinfo(m_curl.get(), CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200 && status <= 299)
            return true;
        // VictoriaMetrics says so for a path it does not serve.
        if (mayBeUnknown &&
            (status == 404 || (status == 400 && m_response.contains("unsupported path"))))
            return false;
        const QString text = errorText(m_response);
        why = u"HTTP %1"_s.arg(status) + (text.isEmpty() ? QString() : u": "_s + text);
    }
    throw EPublishError(u"InfluxDB %1: %2"_s.arg(targetName(), why));
}

} // namespace vellmora
