/*
 * Builds the MQTT messages that show the collection's health in Home Assistant: two discovery
 * configs and one JSON state that both entities share. Each config points at the health topic and
 * picks its value with a template, so the keys written into the state must match the names in the
 * templates. Announcing and removing take their topics from the same helpers, so a removal reaches
 * what was announced only while the topic and the discovery prefix are unchanged.
 */
#include "HealthPayloads.h"

#include "CollectionHealth.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// 64 bits wide, so that the product with the days is too: 3 days give an expire_after of 259200
// seconds.
constexpr qint64 kSecondsPerDay = 24 * 60 * 60;
const QString kProblem = u"collection_problem"_s;
const QString kLastCollection = u"last_collection"_s;

QString discoveryTopic(const MqttSettings &settings, const QString &component,
                       const QString &object)
{
    // One arg call with all four values replaces them in a single pass, so a "%1" within a setting
    // stays as it is.
    return u"%1/%2/%3/%4/config"_s.arg(settings.discoveryPrefix, component,
                                       discoveryNodeId(settings.topic), object);
}

QString problemTopic(const MqttSettings &settings)
{
    return discoveryTopic(settings, u"binary_sensor"_s, kProblem);
}

QString lastCollectionTopic(const MqttSettings &settings)
{
    return discoveryTopic(settings, u"sensor"_s, kLastCollection);
}

QJsonValue timestamp(const QDateTime &time)
{
    if (!time.isValid())
        return QJsonValue::Null;
    // Qt::ISODate writes an offset only for a time held as an offset from UTC; a local time would
    // come out without one. Converting to the time's own offset leaves the clock reading alone:
    // 07:00:31 stays 07:00:31 and gains "+01:00".
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate);
}

QJsonValue date(QDate day)
{
    return day.isValid() ? QJsonValue(day.toString(Qt::ISODate)) : QJsonValue::Null;
}

QJsonObject entity(const MqttSettings &settings, const QString &object, const QString &name,
                   const QString &swVersion)
{
    QJsonObject config;
    config.insert(u"name"_s, name);
    // Home Assistant knows an entity again by this id, so a change to its form would make new
    // entities beside the old ones.
    config.insert(u"unique_id"_s, u"vellmora_%1_%2"_s.arg(discoveryNodeId(settings.topic), object));
    config.insert(u"state_topic"_s, healthTopic(settings));
    config.insert(u"device"_s, homeAssistantDevice(settings, swVersion));
    return config;
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

QString healthTopic(const MqttSettings &settings)
{
    return settings.topic + u"/health"_s;
}

QByteArray healthStatePayload(const CollectionHealth &health)
{
    QJsonObject state;
    state.insert(u"problem"_s, health.isBad() ? u"ON"_s : u"OFF"_s);
    state.insert(u"message"_s, health.text());
    const std::optional<CollectionStatus> &status = health.status();
    // Without a status an invalid time goes in, which timestamp turns into null: the key is there
    // in either case, for the template to read.
    state.insert(u"last_collection"_s, timestamp(status ? status->time : QDateTime()));
    state.insert(u"last_success"_s, timestamp(status ? status->lastSuccess : QDateTime()));
    const std::optional<CollectionHealth::Reach> reach = health.reach();
    state.insert(u"first_missing"_s, date(reach ? reach->firstMissing : QDate()));
    state.insert(u"out_of_reach"_s, date(reach ? reach->outOfReach : QDate()));
    return compact(state);
}

std::vector<MqttMessage> healthMessages(const MqttSettings &settings,
                                        const CollectionHealth &health, const QString &swVersion)
{
    QJsonObject problem = entity(settings, kProblem, u"Collection problem"_s, swVersion);
    problem.insert(u"value_template"_s, u"{{ value_json.problem }}"_s);
    problem.insert(u"device_class"_s, u"problem"_s);
    problem.insert(u"json_attributes_topic"_s, healthTopic(settings));
    // Like the readings: a timer that stopped shows as unavailable, not as
    // a collection without a problem.
    if (settings.expireDays > 0)
        problem.insert(u"expire_after"_s, settings.expireDays * kSecondsPerDay);

    // No expiry: when the last collection was is what tells of a timer
    // that stopped.
    QJsonObject lastCollection = entity(settings, kLastCollection, u"Last collection"_s, swVersion);
    lastCollection.insert(u"value_template"_s, u"{{ value_json.last_collection }}"_s);
    lastCollection.insert(u"device_class"_s, u"timestamp"_s);
    lastCollection.insert(u"entity_category"_s, u"diagnostic"_s);

    // The state follows the configs, which are what makes Home Assistant listen on the health
    // topic.
    return {{problemTopic(settings), compact(problem)},
            {lastCollectionTopic(settings), compact(lastCollection)},
            {healthTopic(settings), healthStatePayload(health)}};
}

std::vector<MqttMessage> healthRemovalMessages(const MqttSettings &settings)
{
    // An empty payload on a discovery topic makes Home Assistant drop the entity.
    return {{problemTopic(settings), {}},
            {lastCollectionTopic(settings), {}},
            {healthTopic(settings), {}}};
}

} // namespace vellmora
