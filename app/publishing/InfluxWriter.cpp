#include "InfluxWriter.h"

#include "Exceptions.h"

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
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    QString text = object.value("error"_L1).toString();
    if (text.isEmpty())
        text = object.value("message"_L1).toString();
    if (text.isEmpty())
        text = QString::fromUtf8(body);
    text = text.simplified();
    if (text.size() > kMaxErrorText)
        text = text.left(kMaxErrorText) + u'…';
    return text;
}

} // namespace

InfluxWriter::InfluxWriter(const InfluxSettings &settings, TlsRoots roots,
                           std::chrono::milliseconds limit)
    : m_settings(settings), m_roots(std::move(roots)), m_limit(limit), m_endpoint(settings.url)
{
    QString path = m_endpoint.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    QUrlQuery query;
    if (settings.version == 2) {
        path += "/api/v2/write"_L1;
        query.addQueryItem(u"org"_s, QString::fromUtf8(QUrl::toPercentEncoding(settings.org)));
        query.addQueryItem(u"bucket"_s,
                           QString::fromUtf8(QUrl::toPercentEncoding(settings.bucket)));
    } else {
        path += "/write"_L1;
        query.addQueryItem(u"db"_s, QString::fromUtf8(QUrl::toPercentEncoding(settings.database)));
    }
    query.addQueryItem(u"precision"_s, u"s"_s);
    m_endpoint.setPath(path);
    m_endpoint.setQuery(query);

    // One connection for all of a run's requests, kept alive between them.
    const QByteArray url = m_endpoint.toEncoded();
    m_curl.set(CURLOPT_URL, url.constData());
    m_curl.set(CURLOPT_PROTOCOLS_STR, "http,https");
    m_curl.set(CURLOPT_NOSIGNAL, 1L);
    m_curl.set(CURLOPT_PROXY, "");
    m_curl.set(CURLOPT_FOLLOWLOCATION, 0L);
    m_curl.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_limit.count()));
    m_curl.set(CURLOPT_TIMEOUT_MS, static_cast<long>(m_limit.count()));
    m_curl.set(CURLOPT_POST, 1L);
    m_roots.applyTo(m_curl);

    QByteArray authorization;
    if (settings.version == 2) {
        if (!settings.token.isEmpty())
            authorization = "Authorization: Token " + settings.token.toUtf8();
    } else if (!settings.user.isEmpty()) {
        m_curl.set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        m_curl.set(CURLOPT_USERNAME, settings.user.toUtf8().constData());
        m_curl.set(CURLOPT_PASSWORD, settings.password.toUtf8().constData());
    }
    // No "Expect: 100-continue": a server that ignores it would cost a second
    // per batch.
    if (authorization.isEmpty())
        m_curl.setList(CURLOPT_HTTPHEADER, {"Content-Type: text/plain; charset=utf-8", "Expect:"});
    else
        m_curl.setList(CURLOPT_HTTPHEADER,
                       {"Content-Type: text/plain; charset=utf-8", "Expect:", authorization});
    m_curl.set(CURLOPT_WRITEFUNCTION, &keepResponse);
    m_curl.set(CURLOPT_WRITEDATA, &m_response);
    m_curl.set(CURLOPT_ERRORBUFFER, m_error.data());
}

QString InfluxWriter::targetName() const
{
    return QUrl(m_settings.url).toString(QUrl::RemoveUserInfo);
}

void InfluxWriter::write(QByteArrayView lines)
{
    m_curl.set(CURLOPT_POSTFIELDS, lines.data() ? lines.data() : "");
    m_curl.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(lines.size()));
    m_response.clear();
    m_error.fill(0);

    const CURLcode result = m_curl.perform();
    QString why;
    switch (result) {
    case CURLE_OK:
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
        why = u"the name %1 could not be resolved"_s.arg(m_endpoint.host());
        break;
    case CURLE_COULDNT_CONNECT:
        why = u"could not connect to %1:%2"_s.arg(
            m_endpoint.host(),
            QString::number(m_endpoint.port(m_endpoint.scheme() == "https"_L1 ? 443 : 80)));
        break;
    case CURLE_OPERATION_TIMEDOUT:
        why = u"no answer within %1 s"_s.arg(m_limit.count() / 1000);
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
        why = u"its certificate is not trusted"_s;
        break;
    default:
        why = QString::fromUtf8(m_error[0] ? m_error.data() : curl_easy_strerror(result));
        break;
    }
    if (why.isEmpty()) {
        long status = 0;
        curl_easy_getinfo(m_curl.get(), CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status > 299) {
            const QString text = errorText(m_response);
            why = u"HTTP %1"_s.arg(status) + (text.isEmpty() ? QString() : u": "_s + text);
        }
    }
    if (!why.isEmpty())
        throw EPublishError(u"InfluxDB %1: %2"_s.arg(targetName(), why));
}

} // namespace vellmora
