#pragma once

#include "PublishingSettings.h"
#include "TlsRoots.h"

#include <QString>
#include <chrono>

namespace vellmora {

// Whether a target takes a connection with these settings, for a Test
// button: empty when it does, otherwise why not, every secret masked. Each
// returns within limit.
QString mqttConnectionProblem(const MqttSettings &settings, const TlsRoots &roots,
                              std::chrono::milliseconds limit = std::chrono::seconds(10));
QString influxConnectionProblem(const InfluxSettings &settings, const TlsRoots &roots,
                                std::chrono::milliseconds limit = std::chrono::seconds(10));
// Logged in and Home Assistant's configuration read: nothing is written.
QString homeAssistantConnectionProblem(const HomeAssistantSettings &settings, const TlsRoots &roots,
                                       std::chrono::milliseconds limit = std::chrono::seconds(10));

} // namespace vellmora
