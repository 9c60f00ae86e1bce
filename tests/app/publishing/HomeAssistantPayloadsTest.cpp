/*
 * Checks the MQTT messages that announce the sensors to Home Assistant and the state message those
 * sensors read. The discovery tests build configs from the settings and compare topics and JSON,
 * for one sensor at a time or for the whole list. The state tests turn short series of readings,
 * with and without a tariff, into a payload and check which keys are in it. One test joins the two
 * halves: the key named in each sensor's template has to be in the state.
 */
#include "HomeAssistantPayloads.h"

#include "BillingYearForecast.h"
#include "QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <string>

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;

// The same sign as the bytes C2 B3 in the raw payload further down, which is its UTF-8 form.
const QString kCubicMetres = u"m\u00B3"_s;

QJsonObject json(const QByteArray &payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    // Does not end the test: on a parse error the object returned is empty, and the caller's own
    // checks fail after this one.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << payload.toStdString();
    return document.object();
}

MqttSettings settings()
{
    // Only the host is set, so the topics, the device name and the expiry that the tests expect
    // are the defaults of MqttSettings.
    MqttSettings mqtt;
    mqtt.host = u"broker"_s;
    return mqtt;
}

// The result points into the given vector, so the vector must outlive it; null if no topic
// matches.
const MqttMessage *find(const std::vector<MqttMessage> &messages, const QString &object)
{
    for (const MqttMessage &message : messages) {
        // The slash in front keeps an object from matching the end of a longer name.
        if (message.topic.endsWith(u'/' + object + u"/config"_s))
            return &message;
    }
    return nullptr;
}

struct SensorCase
{
    // Also the suffix of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    std::string object;
    QString deviceClass; // empty: the key is left out, as for the others
    QString stateClass;
    QString unit;
    QString entityCategory;

    // GoogleTest finds this by argument lookup and prints the name in a failure instead of the raw
    // bytes of the struct.
    friend void PrintTo(const SensorCase &c, std::ostream *out) { *out << c.object; }
};

class DiscoverySensor : public testing::TestWithParam<SensorCase>
{};

TEST_P(DiscoverySensor, configuresTheSensorOnItsTopic)
{
    const SensorCase &c = GetParam();
    const QString object = QString::fromStdString(c.object);
    const std::vector<MqttMessage> messages =
        discoveryMessages(settings(), true, u"EUR"_s, u"1.4.0"_s);
    const MqttMessage *message = find(messages, object);
    // Has to end the test on failure, since the next lines dereference the pointer.
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->topic, u"homeassistant/sensor/vellmora_gasmeter/%1/config"_s.arg(object));

    const QJsonObject config = json(message->payload);
    EXPECT_EQ(config.value(u"unique_id"_s).toString(), u"vellmora_vellmora_gasmeter_"_s + object);
    EXPECT_EQ(config.value(u"state_topic"_s).toString(), u"vellmora/gasmeter/state"_s);
    EXPECT_EQ(config.value(u"value_template"_s).toString(), u"{{ value_json.%1 }}"_s.arg(object));
    EXPECT_EQ(config.value(u"expire_after"_s).toInteger(), 3 * 86400);
    // A key left out reads as "(none)", while a key present with an empty string reads as "". As
    // orNone turns an expected empty string into "(none)", a config that sends an empty value
    // fails.
    const auto optional = [&config](const QString &key) {
        return config.value(key).toString(u"(none)"_s);
    };
    const auto orNone = [](const QString &value) { return value.isEmpty() ? u"(none)"_s : value; };
    EXPECT_EQ(optional(u"device_class"_s), orNone(c.deviceClass));
    EXPECT_EQ(optional(u"state_class"_s), orNone(c.stateClass));
    EXPECT_EQ(optional(u"unit_of_measurement"_s), orNone(c.unit));
    EXPECT_EQ(optional(u"entity_category"_s), orNone(c.entityCategory));

    // One device for all of them.
    const QJsonObject device = config.value(u"device"_s).toObject();
    EXPECT_EQ(device.value(u"name"_s).toString(), u"Gas meter"_s);
    EXPECT_EQ(device.value(u"model"_s).toString(), u"Vellmora"_s);
    EXPECT_EQ(device.value(u"sw_version"_s).toString(), u"1.4.0"_s);
    EXPECT_EQ(device.value(u"identifiers"_s).toArray(),
              QJsonArray{u"vellmora_vellmora_gasmeter"_s});
}

INSTANTIATE_TEST_SUITE_P(
    Sensors, DiscoverySensor,
    testing::Values(
        // What the Energy dashboard needs to offer the reading as a gas source.
        SensorCase{"reading", u"gas"_s, u"total_increasing"_s, kCubicMetres, {}},
        SensorCase{"consumption", {}, u"measurement"_s, kCubicMetres, {}},
        SensorCase{"date", u"date"_s, {}, {}, u"diagnostic"_s},
        // What it needs to take the price as the current one per m³.
        SensorCase{"price", {}, {}, u"EUR/"_s + kCubicMetres, {}},
        SensorCase{"balance", u"monetary"_s, {}, u"EUR"_s, {}}),
    [](const testing::TestParamInfo<SensorCase> &param) { return param.param.object; });

TEST(HomeAssistantPayloads, theReadingsConfigAsTheBrokerGetsIt)
{
    // The message is copied out before the temporary vector is gone. Taking the front also fixes
    // the reading as the first sensor announced.
    const MqttMessage reading = discoveryMessages(settings(), false, u"EUR"_s, u"1.4.0"_s).front();
    EXPECT_EQ(reading.payload,
              QByteArray("{\"device\":{\"identifiers\":[\"vellmora_vellmora_gasmeter\"],"
                         "\"model\":\"Vellmora\",\"name\":\"Gas meter\",\"sw_version\":\"1.4.0\"},"
                         "\"device_class\":\"gas\",\"expire_after\":259200,\"name\":\"Reading\","
                         "\"state_class\":\"total_increasing\","
                         "\"state_topic\":\"vellmora/gasmeter/state\","
                         "\"unique_id\":\"vellmora_vellmora_gasmeter_reading\","
                         "\"unit_of_measurement\":\"m\xC2\xB3\","
                         "\"value_template\":\"{{ value_json.reading }}\"}"));
}

TEST(HomeAssistantPayloads, withoutTariffsNoPriceOrBalanceAndExpireDaysZeroNeverExpires)
{
    MqttSettings mqtt = settings();
    // Zero must leave the key out altogether, not send a zero.
    mqtt.expireDays = 0;
    mqtt.topic = u"home/cellar gas"_s;
    mqtt.discoveryPrefix = u"ha"_s;
    mqtt.name = u"Cellar"_s;
    const std::vector<MqttMessage> messages = discoveryMessages(mqtt, false, u"EUR"_s, u"1"_s);
    QStringList topics;
    for (const MqttMessage &message : messages) {
        topics.append(message.topic);
        const QJsonObject config = json(message.payload);
        EXPECT_FALSE(config.contains(u"expire_after"_s)) << message.topic.toStdString();
        // The state topic keeps the blank and the slash as set; only the node id in the config
        // topics below has them replaced.
        EXPECT_EQ(config.value(u"state_topic"_s).toString(), u"home/cellar gas/state"_s);
        EXPECT_EQ(config.value(u"device"_s).toObject().value(u"name"_s).toString(), u"Cellar"_s);
    }
    // Compared as a list, so the order counts too, and a price or balance sensor would show up as
    // an extra entry.
    EXPECT_EQ(topics, (QStringList{u"ha/sensor/home_cellar_gas/reading/config"_s,
                                   u"ha/sensor/home_cellar_gas/consumption/config"_s,
                                   u"ha/sensor/home_cellar_gas/date/config"_s}));
}

TEST(HomeAssistantPayloads, removalEmptiesEveryConfigTopicWithOrWithoutTariffs)
{
    // Removal takes no word on tariffs, so it has to cover the longest list, the one with price
    // and balance. An empty payload on its config topic is what makes Home Assistant drop a
    // sensor.
    const std::vector<MqttMessage> removal = removalMessages(settings());
    const std::vector<MqttMessage> all = discoveryMessages(settings(), true, u"EUR"_s, u"1"_s);
    // Must hold before the loop, which indexes both lists with one counter.
    ASSERT_EQ(removal.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(removal[i].topic, all[i].topic);
        EXPECT_TRUE(removal[i].payload.isEmpty());
    }
}

struct NodeCase
{
    std::string name;
    QString topic;
    QString node;

    friend void PrintTo(const NodeCase &c, std::ostream *out) { *out << c.name; }
};

class DiscoveryNode : public testing::TestWithParam<NodeCase>
{};

// Every other character becomes one underscore, with runs not merged: in the non-ASCII case the
// slash and the letter after it give two. A character outside the BMP takes two QChars but still
// gives a single underscore.
TEST_P(DiscoveryNode, keepsLettersDigitsUnderscoreAndHyphen)
{
    EXPECT_EQ(discoveryNodeId(GetParam().topic), GetParam().node);
}

INSTANTIATE_TEST_SUITE_P(
    Topics, DiscoveryNode,
    testing::Values(NodeCase{"default", u"vellmora/gasmeter"_s, u"vellmora_gasmeter"_s},
                    NodeCase{"kept", u"Cellar-Gas_2"_s, u"Cellar-Gas_2"_s},
                    NodeCase{"blanksAndDots", u"home/gas meter.1"_s, u"home_gas_meter_1"_s},
                    NodeCase{"nonAsciiLetters", u"z\u00E4hler/\u00DF"_s, u"z_hler__"_s},
                    NodeCase{"beyondTheBmpIsOneCharacter", u"gas\U0001F525"_s, u"gas_"_s}),
    [](const testing::TestParamInfo<NodeCase> &param) { return param.param.name; });

const QDate kJan1(2026, 1, 1);

std::vector<MeterReading> twoDays()
{
    // Quarters and halves are exact in binary, so the difference is exactly 2.25 and can be
    // compared without a tolerance.
    return {{kJan1, 4711.25}, {kJan1.addDays(1), 4713.5}};
}

TEST(HomeAssistantPayloads, stateWithoutTariffs)
{
    EXPECT_EQ(statePayload(ConsumptionSeries(twoDays())),
              QByteArray(R"({"consumption":2.25,"date":"2026-01-02","reading":4713.5})"));
    // A first reading has no consumption yet.
    EXPECT_EQ(statePayload(ConsumptionSeries({{kJan1, 4711.25}})),
              QByteArray(R"({"date":"2026-01-01","reading":4711.25})"));
    // With no reading at all there is no state to send, which is not the same as an empty object.
    EXPECT_EQ(statePayload(ConsumptionSeries()), std::nullopt);
}

TEST(HomeAssistantPayloads, stateWithATariffCarriesEnergyPriceAndBalanceInFullPrecision)
{
    const QLocale before;
    // German writes a decimal comma, so a number formatted through the default locale would show
    // up below.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const Tariff tariff{QDate(2025, 1, 1), 10.3, 0.9634, 0.1189, 156.0, 90.0};
    const ConsumptionSeries series(twoDays(), EnergySettings{{}, {tariff}});
    const std::optional<QByteArray> payload = statePayload(series);
    // Put back before the assertion, which may leave the test early and would otherwise hand the
    // German locale to later tests.
    QLocale::setDefault(before);
    ASSERT_TRUE(payload);

    const QJsonObject state = json(*payload);
    EXPECT_EQ(state.keys(), (QStringList{u"balance"_s, u"consumption"_s, u"date"_s, u"energy"_s,
                                         u"price"_s, u"reading"_s}));
    // The product is written in one fixed order because the comparison is exact, and another order
    // could round differently in the last digit.
    EXPECT_EQ(state.value(u"energy"_s).toDouble(), 2.25 * 10.3 * 0.9634);
    EXPECT_EQ(state.value(u"price"_s).toDouble(), 0.1189 * 10.3 * 0.9634);
    // Taken from the forecast for the same series: this checks that the payload passes the balance
    // on unrounded, not how it is worked out.
    EXPECT_EQ(state.value(u"balance"_s).toDouble(), *ForecastBillingYear(series)->balance);
    // Every digit, with the point, whatever the default locale.
    static const QRegularExpression price(u"\"price\":([^,}]*)"_s);
    // The capture ends at a comma, so a price written as "1,17..." would give just "1" and fail
    // the check for "1." that follows.
    const QString priceText = price.match(QString::fromUtf8(*payload)).captured(1);
    EXPECT_TRUE(priceText.startsWith(u"1."_s)) << payload->toStdString();
    EXPECT_EQ(priceText.toDouble(), 0.1189 * 10.3 * 0.9634);
}

TEST(HomeAssistantPayloads, stateLeavesOutWhatNoTariffCovers)
{
    // The tariff starts after the newest day: nothing of it yet.
    const Tariff later{kJan1.addDays(2), 10.0, 1.0, 0.1, 100.0, std::nullopt};
    EXPECT_EQ(statePayload(ConsumptionSeries(twoDays(), EnergySettings{{}, {later}})),
              QByteArray(R"({"consumption":2.25,"date":"2026-01-02","reading":4713.5})"));

    // In force on the newest day but not on the billing year's first days
    // with a reading: price and energy, but the year's balance is unknown.
    const Tariff lastDay{kJan1.addDays(1), 10.0, 1.0, 0.125, 0.0, std::nullopt};
    // The tariff starts on 2 January, the last of three days, so it covers that day's 2.25 m³:
    // 2.25 * 10 * 1 = 22.5 for the energy and 0.125 * 10 * 1 = 1.25 for the price.
    const QJsonObject state = json(*statePayload(ConsumptionSeries(
        {{kJan1.addDays(-1), 4700.0}, {kJan1, 4711.25}, {kJan1.addDays(1), 4713.5}},
        EnergySettings{{}, {lastDay}})));
    EXPECT_EQ(state.value(u"price"_s).toDouble(), 1.25);
    EXPECT_EQ(state.value(u"energy"_s).toDouble(), 22.5);
    EXPECT_FALSE(state.contains(u"balance"_s));
}

// Home Assistant renders each sensor's value_template against the state
// message; "{{ value_json.key }}" needs the key in it.
TEST(HomeAssistantPayloads, everyValueTemplateFindsItsKeyInTheState)
{
    // The tariff covers both days, so the state holds the price and balance keys as well, which
    // the configs made with tariffs refer to.
    const Tariff tariff{QDate(2025, 1, 1), 10.0, 1.0, 0.125, 0.0, 30.0};
    const QJsonObject state =
        json(*statePayload(ConsumptionSeries(twoDays(), EnergySettings{{}, {tariff}})));
    // Anchored at both ends, so a template with a filter or other text around the key does not
    // match.
    static const QRegularExpression valueJson(u"^\\{\\{ value_json\\.([a-z_]+) \\}\\}$"_s);
    for (const MqttMessage &message : discoveryMessages(settings(), true, u"EUR"_s, u"1"_s)) {
        const QString valueTemplate = json(message.payload).value(u"value_template"_s).toString();
        const QRegularExpressionMatch match = valueJson.match(valueTemplate);
        ASSERT_TRUE(match.hasMatch()) << valueTemplate.toStdString();
        EXPECT_TRUE(state.contains(match.captured(1))) << message.topic.toStdString();
    }
    EXPECT_EQ(state.value(u"reading"_s).toDouble(), 4713.5);
    EXPECT_EQ(state.value(u"date"_s).toString(), u"2026-01-02"_s);
}

} // namespace
} // namespace vellmora
