/*
 * Prepares the files a Mosquitto broker needs and starts it through LoopbackServer. The
 * constructor writes the password file and the certificate first, then calls launch(), which comes
 * back to usePorts() for a configuration that names those files and the chosen port. Each further
 * set of ports writes the configuration again, while the credentials and certificate stay the
 * same.
 */
#include "MosquittoBroker.h"

#include "SelfSignedCertificate.h"

#include <QProcess>
#include <stdexcept>
#include <unistd.h>

namespace vellmora::test {

namespace {

const QString kBroker = QStringLiteral("/usr/sbin/mosquitto");
const QString kPasswordTool = QStringLiteral("/usr/bin/mosquitto_passwd");

// mosquitto_passwd writes the broker's own hash format, so no test code
// has to know it.
void writePasswordFile(const QString &path, const QString &user, const QString &password)
{
    QProcess tool;
    // The tool's error output then ends up in readAll() and in the exception below.
    tool.setProcessChannelMode(QProcess::MergedChannels);
    // -b takes the password from the arguments instead of prompting for it, and -c creates the
    // file.
    tool.start(kPasswordTool, {QStringLiteral("-b"), QStringLiteral("-c"), path, user, password});
    // waitForFinished() is also false when the tool could not start. kill() matters after a
    // timeout, when the tool is still running.
    if (!tool.waitForFinished(15'000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0) {
        tool.kill();
        throw std::runtime_error("mosquitto_passwd failed: " + tool.readAll().toStdString());
    }
}

} // namespace

MosquittoBroker::MosquittoBroker(MosquittoOptions options)
    : LoopbackServer(QStringLiteral("mosquitto"), kBroker), m_options(std::move(options))
{
    if (!m_options.user.isEmpty())
        writePasswordFile(dir().file(QStringLiteral("passwords")), m_options.user,
                          m_options.password);
    if (m_options.tls) {
        const auto certificate = SelfSignedCertificate::create("IP:127.0.0.1,DNS:localhost");
        m_caFile = dir().write(QStringLiteral("certificate.pem"), certificate.certificatePem);
        dir().write(QStringLiteral("key.pem"), certificate.privateKeyPem);
    }
    // The path is fixed although the file does not exist yet: usePorts() writes it before the
    // process starts, so retries need no new arguments.
    process().setArguments({QStringLiteral("-c"), dir().file(QStringLiteral("mosquitto.conf"))});
    launch(1);
}

// An open listener is enough here; no MQTT connection is tried, so credentials and TLS are not
// exercised.
bool MosquittoBroker::isReady() const
{
    return process().listensOn(m_port);
}

void MosquittoBroker::usePorts(const std::vector<quint16> &ports)
{
    m_port = ports.front();
    QStringList lines{
        QStringLiteral("listener %1 127.0.0.1").arg(m_port),
        QStringLiteral("persistence false"),
        // The log file holds stderr: a failing test quotes it.
        QStringLiteral("log_dest stderr"),
        QStringLiteral("log_type all"),
        QStringLiteral("allow_anonymous %1")
            .arg(m_options.user.isEmpty() ? QStringLiteral("true") : QStringLiteral("false")),
    };
    // As root the broker would switch to the mosquitto user, which cannot
    // read the files in a test's private folder.
    if (::geteuid() == 0)
        lines.append(QStringLiteral("user root"));
    if (!m_options.user.isEmpty())
        lines.append(QStringLiteral("password_file ") + dir().file(QStringLiteral("passwords")));
    if (m_options.tls) {
        lines.append(QStringLiteral("certfile ") + m_caFile);
        lines.append(QStringLiteral("keyfile ") + dir().file(QStringLiteral("key.pem")));
    }
    dir().write(QStringLiteral("mosquitto.conf"), lines.join(QLatin1Char('\n')).toUtf8() + '\n');
}

} // namespace vellmora::test
