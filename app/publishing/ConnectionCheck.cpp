#include "ConnectionCheck.h"

#include "Exceptions.h"
#include "InfluxWriter.h"
#include "MqttConnection.h"

namespace vellmora {

namespace {

template <typename Connect> QString problemOf(Connect connect, const PublishingSettings &settings)
{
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
                     {settings, {}});
}

QString influxConnectionProblem(const InfluxSettings &settings, const TlsRoots &roots,
                                std::chrono::milliseconds limit)
{
    return problemOf([&] { InfluxWriter(settings, roots, limit).check(); }, {{}, settings});
}

} // namespace vellmora
