#pragma once

#include "HomeAssistantPayloads.h"
#include "PublishingSettings.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace vellmora {

class CollectionHealth;

// "<Topic>/health", where the background collection's health lives.
QString healthTopic(const MqttSettings &settings);

// The health as one JSON object on the health topic, for both of its
// entities and as the problem's attributes:
//   {"problem":"ON","message":"Vellmora has collected no day after ...",
//    "last_collection":"2026-12-17T07:00:31+01:00",
//    "last_success":"2026-12-13T07:00:12+01:00",
//    "first_missing":"2026-12-14","out_of_reach":"2027-01-13"}
// problem "ON" while the health is bad, else "OFF"; times with their offset
// from UTC, as a timestamp sensor needs them; null where there is none.
QByteArray healthStatePayload(const CollectionHealth &health);

// Home Assistant's discovery of the health's two entities on the device of
// the other sensors: the binary sensor "Collection problem" (device class
// problem, the state's keys as attributes) and the diagnostic timestamp
// "Last collection". Then the state.
std::vector<MqttMessage> healthMessages(const MqttSettings &settings,
                                        const CollectionHealth &health, const QString &swVersion);

// An empty message on both entities' discovery topics and the health topic.
std::vector<MqttMessage> healthRemovalMessages(const MqttSettings &settings);

} // namespace vellmora
