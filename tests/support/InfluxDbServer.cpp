/*
 * Starts a private influxd for a test, configured by a file in the server's own directory, and
 * talks to it over HTTP. usePorts writes that file from the ports it is given and the options, and
 * isReady probes the HTTP port. With a user set, the constructor also creates the administrator
 * whose credentials query then sends. createDatabase goes through query as well.
 */
#include "InfluxDbServer.h"

#include "LoopbackHttp.h"

#include <stdexcept>

namespace vellmora::test {

namespace {

const QString kServer = QStringLiteral("/usr/bin/influxd");

// For string values in the configuration file. The path goes in unescaped, so it must hold no
// quote or backslash.
QString quoted(const QString &path)
{
    return QLatin1Char('"') + path + QLatin1Char('"');
}

} // namespace

InfluxDbServer::InfluxDbServer(InfluxDbOptions options)
    : LoopbackServer(QStringLiteral("influxd"), kServer), m_options(std::move(options))
{
    process().setArguments(
        {QStringLiteral("-config"), dir().file(QStringLiteral("influxdb.conf"))});
    // usePorts reads two ports, one for HTTP and one for the backup service. The options and the
    // arguments are set before this, since the configuration depends on the user and influxd has
    // to be told where its file is.
    launch(2);
    // With authentication on, influxd takes exactly one statement without
    // credentials: the one that makes the first administrator.
    if (!m_options.user.isEmpty()) {
        QString name = m_options.user;
        QString password = m_options.password;
        // The name is an identifier in double quotes and the password a string in single quotes,
        // so each has only its own delimiter escaped: a name a"b goes out as "a\"b".
        name.replace(QLatin1Char('"'), QStringLiteral("\\\""));
        password.replace(QLatin1Char('\''), QStringLiteral("\\'"));
        const QByteArray statement =
            QStringLiteral("CREATE USER \"%1\" WITH PASSWORD '%2' WITH ALL PRIVILEGES")
                .arg(name, password)
                .toUtf8();
        // Posted directly, not through query(), which would send the credentials of a user that
        // does not exist yet.
        HttpRequest request = HttpRequest::post("/query", formEncoded({{"q", statement}}));
        request.contentType = "application/x-www-form-urlencoded";
        const HttpReply reply = loopbackHttp(m_port, request);
        // influxd reports a failed statement in the body of a 200 reply, so the status alone does
        // not prove success.
        if (reply.status != 200 || reply.body.contains("\"error\""))
            throw std::runtime_error("influxd did not make its administrator: " +
                                     reply.body.toStdString());
    }
}

// Throws for a status other than 200. A statement that fails within a 200 reply is handed back as
// it is, so the caller has to look for "error" in the body, as createDatabase does.
QByteArray InfluxDbServer::query(const QString &database, const QString &influxql) const
{
    const QByteArray body =
        database.isEmpty() ? formEncoded({{"q", influxql.toUtf8()}})
                           : formEncoded({{"db", database.toUtf8()}, {"q", influxql.toUtf8()}});
    const QByteArray credentials =
        m_options.user.isEmpty()
            ? QByteArray()
            : (m_options.user + QLatin1Char(':') + m_options.password).toUtf8();
    HttpRequest request = HttpRequest::post("/query", body);
    request.contentType = "application/x-www-form-urlencoded";
    request.credentials = credentials;
    const HttpReply reply = loopbackHttp(m_port, request);
    if (reply.status != 200)
        throw std::runtime_error("influxd answered " + std::to_string(reply.status) + " to " +
                                 influxql.toStdString() + ": " + reply.body.toStdString());
    return reply.body;
}

void InfluxDbServer::createDatabase(const QString &name) const
{
    QString escaped = name;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    // Sent without a database, as the one named here need not exist yet.
    const QByteArray answer = query({}, QStringLiteral("CREATE DATABASE \"%1\"").arg(escaped));
    if (answer.contains("\"error\""))
        throw std::runtime_error("influxd did not make database " + name.toStdString() + ": " +
                                 answer.toStdString());
}

bool InfluxDbServer::isReady() const
{
    // influxd answers /ping with 204 and no body, and does so without credentials, so the probe
    // works before the administrator exists.
    return answersGet(m_port, "/ping", 204);
}

// Has to run before influxd starts, which reads its configuration then. The data, the log of
// writes and the metadata go below the server's own directory, which keeps them apart from an
// installed influxd's.
void InfluxDbServer::usePorts(const std::vector<quint16> &ports)
{
    m_port = ports[0];
    m_rpcPort = ports[1];
    const QStringList lines{
        QStringLiteral("reporting-disabled = true"),
        // The backup service's port: a free one too, or parallel servers
        // would all want 8088.
        QStringLiteral("bind-address = \"127.0.0.1:%1\"").arg(m_rpcPort),
        QStringLiteral("[meta]"),
        QStringLiteral("dir = ") + quoted(dir().file(QStringLiteral("meta"))),
        QStringLiteral("[data]"),
        QStringLiteral("dir = ") + quoted(dir().file(QStringLiteral("data"))),
        QStringLiteral("wal-dir = ") + quoted(dir().file(QStringLiteral("wal"))),
        QStringLiteral("[http]"),
        QStringLiteral("bind-address = \"127.0.0.1:%1\"").arg(m_port),
        QStringLiteral("auth-enabled = %1")
            .arg(m_options.user.isEmpty() ? QStringLiteral("false") : QStringLiteral("true")),
        // Without it the server writes its own statistics every 10 s.
        QStringLiteral("[monitor]"),
        QStringLiteral("store-enabled = false"),
        QStringLiteral("[logging]"),
        QStringLiteral("suppress-logo = true"),
    };
    dir().write(QStringLiteral("influxdb.conf"), lines.join(QLatin1Char('\n')).toUtf8() + '\n');
}

} // namespace vellmora::test
