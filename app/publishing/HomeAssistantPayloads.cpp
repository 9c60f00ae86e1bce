/*
 * Builds the MQTT topics and JSON payloads that announce a meter to Home Assistant and carry its
 * newest values; sending them is left to the caller. One sensor table drives both the discovery
 * and the removal messages, so the two agree on their topics. Discovery and state meet in the
 * object name: each sensor's template reads the key of that name from the one state topic.
 * Renaming an object therefore means changing the state key with it.
 */
#include "HomeAssistantPayloads.h"

#include "BillingYearForecast.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// The 64-bit type makes expireDays * kSecondsPerDay a 64-bit product; 2 days give an expire_after
// of 172800 seconds.
constexpr qint64 kSecondsPerDay = 24 * 60 * 60;

// One sensor of the device; its value is the state's key of the same name.
struct Sensor
{
    QString object; // the discovery topic's object id and the state's key
    QString name;
    QString deviceClass;
    QString stateClass;
    QString unit;
    bool diagnostic = false;
};

const QString kCubicMetres = u"m\u00B3"_s;

// An empty class or unit here makes discoveryMessages leave that key out of the config. currency
// reaches only the units, so the object names, and with them the topics, do not depend on it.
std::vector<Sensor> sensors(bool withTariffs, const QString &currency)
{
    std::vector<Sensor> all{
        {u"reading"_s, u"Reading"_s, u"gas"_s, u"total_increasing"_s, kCubicMetres, false},
        // Home Assistant allows the gas class only for totals; a day's use
        // is a measurement.
        {u"consumption"_s, u"Consumption"_s, {}, u"measurement"_s, kCubicMetres, false},
        {u"date"_s, u"Date of the reading"_s, u"date"_s, {}, {}, true},
    };
    if (withTariffs) {
        // A price per m³ is no monetary amount, whose unit must be a
        // currency alone.
        all.push_back({u"price"_s, u"Price"_s, {}, {}, currency + u'/' + kCubicMetres, false});
        all.push_back({u"balance"_s, u"Balance"_s, u"monetary"_s, {}, currency, false});
    }
    return all;
}

// With the prefix "homeassistant" and the topic "home/gas", the reading's config goes to
// "homeassistant/sensor/home_gas/reading/config". The topic passes through discoveryNodeId because
// its "/" would otherwise add levels to the path.
QString configTopic(const MqttSettings &settings, const QString &object)
{
    return u"%1/sensor/%2/%3/config"_s.arg(settings.discoveryPrefix,
                                           discoveryNodeId(settings.topic), object);
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

QString stateTopic(const MqttSettings &settings)
{
    return settings.topic + u"/state"_s;
}

std::optional<QByteArray> statePayload(const ConsumptionSeries &series)
{
    if (series.readings().empty())
        return std::nullopt;
    // Relies on the readings standing oldest first.
    const MeterReading &newest = series.readings().back();
    QJsonObject state;
    state.insert(u"date"_s, newest.date.toString(Qt::ISODate));
    state.insert(u"reading"_s, newest.value);
    // A value that is not known is left out of the object instead of being written as 0, which
    // would look like a real measurement.
    if (const DayConsumption *day = series.day(newest.date)) {
        state.insert(u"consumption"_s, day->amount);
        if (day->energy)
            state.insert(u"energy"_s, day->energy->kilowattHours);
    }
    // Independent of the consumption above, so a first reading under a tariff still gets a price.
    // An energy price of 0.11, a calorific value of 10.5 and a Z number of 0.96 give 1.1088 per
    // m³.
    if (const Tariff *tariff = TariffOn(series.energy().tariffs, newest.date)) {
        state.insert(u"price"_s, tariff->energyPrice * tariff->calorificValue * tariff->zNumber);
        // There are two levels of absence: no forecast at all, or a forecast without a balance.
        // Both leave the key out.
        if (const std::optional<BillingYearForecast> forecast = ForecastBillingYear(series);
            forecast && forecast->balance)
            state.insert(u"balance"_s, *forecast->balance);
    }
    return compact(state);
}

QString discoveryNodeId(QStringView topic)
{
    // By code point, so a character beyond the BMP becomes one "_", not two.
    QString node;
    node.reserve(topic.size());
    for (const char32_t c : topic.toUcs4()) {
        const bool kept = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') ||
                          (c >= U'0' && c <= U'9') || c == U'_' || c == U'-';
        // The narrowing cast loses nothing, as a kept character is ASCII.
        node += kept ? QChar(static_cast<char16_t>(c)) : QChar(u'_');
    }
    return node;
}

QJsonObject homeAssistantDevice(const MqttSettings &settings, const QString &swVersion)
{
    QJsonObject device;
    // The identifier comes from the topic and not from the name, so renaming the meter keeps the
    // same device in Home Assistant.
    device.insert(u"identifiers"_s, QJsonArray{u"vellmora_"_s + discoveryNodeId(settings.topic)});
    device.insert(u"name"_s, settings.name);
    device.insert(u"model"_s, u"Vellmora"_s);
    device.insert(u"sw_version"_s, swVersion);
    return device;
}

std::vector<MqttMessage> discoveryMessages(const MqttSettings &settings, bool withTariffs,
                                           const QString &currency, const QString &swVersion)
{
    const QString node = discoveryNodeId(settings.topic);
    const QJsonObject device = homeAssistantDevice(settings, swVersion);

    std::vector<MqttMessage> messages;
    for (const Sensor &sensor : sensors(withTariffs, currency)) {
        QJsonObject config;
        config.insert(u"name"_s, sensor.name);
        // Holds the node as well as the object, so that meters with different nodes do not claim
        // each other's entities.
        config.insert(u"unique_id"_s, u"vellmora_%1_%2"_s.arg(node, sensor.object));
        config.insert(u"state_topic"_s, stateTopic(settings));
        config.insert(u"value_template"_s, u"{{ value_json.%1 }}"_s.arg(sensor.object));
        if (!sensor.deviceClass.isEmpty())
            config.insert(u"device_class"_s, sensor.deviceClass);
        if (!sensor.stateClass.isEmpty())
            config.insert(u"state_class"_s, sensor.stateClass);
        if (!sensor.unit.isEmpty())
            config.insert(u"unit_of_measurement"_s, sensor.unit);
        if (sensor.diagnostic)
            config.insert(u"entity_category"_s, u"diagnostic"_s);
        // A timer that stops running shows as unavailable rather than as a
        // reading that looks current.
        if (settings.expireDays > 0)
            config.insert(u"expire_after"_s, settings.expireDays * kSecondsPerDay);
        config.insert(u"device"_s, device);
        messages.push_back({configTopic(settings, sensor.object), compact(config)});
    }
    return messages;
}

std::vector<MqttMessage> removalMessages(const MqttSettings &settings)
{
    std::vector<MqttMessage> messages;
    // Asks for the tariff sensors whether or not they are in use now, as they may have been
    // announced earlier. The settings must hold the prefix and topic used for the announcement, or
    // the empty payloads go to other topics.
    for (const Sensor &sensor : sensors(true, {}))
        messages.push_back({configTopic(settings, sensor.object), {}});
    return messages;
}

} // namespace vellmora
