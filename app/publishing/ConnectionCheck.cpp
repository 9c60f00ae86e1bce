#include "ConnectionCheck.h"

#include "Exceptions.h"
#include "HomeAssistantConnection.h"
#include "InfluxWriter.h"
#include "MqttConnection.h"

#include <openssl/crypto.h>

namespace vellmora {

namespace {

// A check runs on a thread borrowed from a pool that outlives it: OpenSSL's
// state for the thread (its error queue) is given back when the check ends,
// not whenever the pool ends the thread.
struct OpenSslThreadState
{
    OpenSslThreadState() = default;
    OpenSslThreadState(const OpenSslThreadState &) = delete;
    OpenSslThreadState &operator=(const OpenSslThreadState &) = delete;
    ~OpenSslThreadState() { OPENSSL_thread_stop(); }
};

template <typename Connect> QString problemOf(Connect connect, const PublishingSettings &settings)
{
    const OpenSslThreadState openSsl;
    try {
        connect();
        return {};
    } catch (const Exception &error) {
        return maskSecrets(error.message(), settings);
    } catch (const std::exception &error) {
        return maskSecrets(QString::fromLocal8Bit(error.what()), settings);
    }
}

} // namespace

QString mqttConnectionProblem(const MqttSettings &settings, const TlsRoots &roots,
                              std::chrono::milliseconds limit)
{
    // Connected and accepted is all: nothing is published.
    return problemOf([&] { const MqttConnection connection(settings, roots, limit); },
                     {settings, {}, {}});
}

QString influxConnectionProblem(const InfluxSettings &settings, const TlsRoots &roots,
                                std::chrono::milliseconds limit)
{
    return problemOf([&] { InfluxWriter(settings, roots, limit).check(); }, {{}, settings, {}});
}

QString homeAssistantConnectionProblem(const HomeAssistantSettings &settings, const TlsRoots &roots,
                                       std::chrono::milliseconds limit)
{
    return problemOf(
        [&] {
            HomeAssistantConnection(settings, roots, limit)
                .command({{QStringLiteral("type"), QStringLiteral("get_config")}});
        },
        {{}, {}, settings});
}

} // namespace vellmora
