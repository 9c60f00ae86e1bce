#include "PublishingSettings.h"

#include "Exceptions.h"
#include "IniFile.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <QDir>
#include <gtest/gtest.h>
#include <string>

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;

const QString kMqttSecret = u"mqtt-s3cret"_s;
const QString kTokenSecret = u"t0ken-s3cret"_s;
const QString kInfluxSecret = u"influx-s3cret"_s;
const QString kHaSecret = u"ha-t0ken-s3cret"_s;

PublishingSettings read(const test::TempDir &dir, const QByteArray &file,
                        const QProcessEnvironment &environment = QProcessEnvironment())
{
    return readPublishingSettings(IniFile(dir.write(u"config.ini"_s, file)), environment);
}

TEST(PublishingSettings, bothTargetsAreOffWithoutTheirSections)
{
    test::TempDir dir;
    const PublishingSettings settings = read(dir, "[MAIN]\r\nURL=http://device/\r\n");
    EXPECT_FALSE(settings.mqtt.isEnabled());
    EXPECT_FALSE(settings.influx.isEnabled());
    EXPECT_EQ(settings, PublishingSettings());
}

TEST(PublishingSettings, aTargetWithoutAddressIsOffAndItsOtherKeysAreNotChecked)
{
    test::TempDir dir;
    const PublishingSettings settings =
        read(dir, "[MQTT]\nHost=\nPort=none\nTopic=a/#\n[INFLUX]\nVersion=3\n");
    EXPECT_FALSE(settings.mqtt.isEnabled());
    EXPECT_FALSE(settings.influx.isEnabled());
}

TEST(PublishingSettings, onlyTheAddressGivesTheDefaults)
{
    test::TempDir dir;
    const PublishingSettings settings =
        read(dir, "[MQTT]\nHost=broker.home\n[INFLUX]\nURL=http://localhost:8086\n");

    MqttSettings mqtt;
    mqtt.host = u"broker.home"_s;
    EXPECT_EQ(settings.mqtt, mqtt);
    EXPECT_EQ(settings.mqtt.port, 1883);
    EXPECT_FALSE(settings.mqtt.tls);
    EXPECT_EQ(settings.mqtt.topic, u"vellmora/gasmeter"_s);
    EXPECT_EQ(settings.mqtt.discoveryPrefix, u"homeassistant"_s);
    EXPECT_EQ(settings.mqtt.name, u"Gas meter"_s);
    EXPECT_EQ(settings.mqtt.expireDays, 3);

    InfluxSettings influx;
    influx.url = u"http://localhost:8086"_s;
    EXPECT_EQ(settings.influx, influx);
    EXPECT_EQ(settings.influx.version, 1);
    EXPECT_EQ(settings.influx.measurement, u"gas"_s);
    EXPECT_EQ(settings.influx.meter, u"gasmeter"_s);
}

TEST(PublishingSettings, readsEveryKeyInAnyLetterCase)
{
    test::TempDir dir;
    const PublishingSettings settings =
        read(dir, "[mqtt]\r\nhost = broker.home \r\nPORT=8883\r\nTls=1\r\nCAFile=/etc/ca.pem\r\n"
                  "User=vellmora\r\nPassword=\"pw\"\r\nTopic=home/gas meter\r\n"
                  "DiscoveryPrefix=ha\r\nName=Cellar meter\r\nExpireDays=0\r\n"
                  "[Influx]\r\nURL=https://db.home/\r\nVersion=2\r\nDatabase=db\r\nOrg=home\r\n"
                  "Bucket=meters\r\nToken=tok\r\nUser=u\r\nPassword=p\r\n"
                  "Measurement=gas use\r\nMeter=cellar, left\r\n");

    const MqttSettings mqtt{u"broker.home"_s,
                            8883,
                            true,
                            u"/etc/ca.pem"_s,
                            u"vellmora"_s,
                            u"pw"_s,
                            u"home/gas meter"_s,
                            u"ha"_s,
                            u"Cellar meter"_s,
                            0};
    EXPECT_EQ(settings.mqtt, mqtt);
    const InfluxSettings influx{u"https://db.home/"_s,
                                2,
                                u"db"_s,
                                u"home"_s,
                                u"meters"_s,
                                u"tok"_s,
                                u"u"_s,
                                u"p"_s,
                                u"gas use"_s,
                                u"cellar, left"_s};
    EXPECT_EQ(settings.influx, influx);
}

TEST(PublishingSettings, secretsFromTheEnvironmentWinOverTheFile)
{
    test::TempDir dir;
    const QByteArray file = "[MQTT]\nHost=b\nPassword=file-mqtt\n"
                            "[INFLUX]\nURL=http://h/\nToken=file-token\nPassword=file-influx\n";
    QProcessEnvironment environment;
    environment.insert(u"VELLMORA_MQTT_PASSWORD"_s, kMqttSecret);
    environment.insert(u"VELLMORA_INFLUX_TOKEN"_s, kTokenSecret);
    environment.insert(u"VELLMORA_INFLUX_PASSWORD"_s, kInfluxSecret);

    const PublishingSettings fromEnvironment = read(dir, file, environment);
    EXPECT_EQ(fromEnvironment.mqtt.password, kMqttSecret);
    EXPECT_EQ(fromEnvironment.influx.token, kTokenSecret);
    EXPECT_EQ(fromEnvironment.influx.password, kInfluxSecret);

    // A unit that sets a variable empty has not given a secret.
    QProcessEnvironment empty;
    empty.insert(u"VELLMORA_MQTT_PASSWORD"_s, {});
    const PublishingSettings fromFile = read(dir, file, empty);
    EXPECT_EQ(fromFile.mqtt.password, u"file-mqtt"_s);
    EXPECT_EQ(fromFile.influx.token, u"file-token"_s);
    EXPECT_EQ(fromFile.influx.password, u"file-influx"_s);
}

TEST(PublishingSettings, homeAssistantTakesItsTokenFromTheEnvironmentAndDefaultsItsStatistic)
{
    test::TempDir dir;
    const QByteArray file = "[HOMEASSISTANT]\nURL=http://ha.home:8123\nToken=file-token\n";
    QProcessEnvironment environment;
    environment.insert(u"VELLMORA_HA_TOKEN"_s, kTokenSecret);
    const HomeAssistantSettings fromEnvironment = read(dir, file, environment).homeAssistant;
    EXPECT_EQ(fromEnvironment, (HomeAssistantSettings{u"http://ha.home:8123"_s, kTokenSecret,
                                                      u"vellmora:gas_meter"_s}));
    EXPECT_EQ(
        read(dir, file + "Statistic=vellmora:cellar\n").homeAssistant,
        (HomeAssistantSettings{u"http://ha.home:8123"_s, u"file-token"_s, u"vellmora:cellar"_s}));
}

TEST(PublishingSettings, secretsFromTheEnvironmentNeedNoKeyInTheFile)
{
    test::TempDir dir;
    QProcessEnvironment environment;
    environment.insert(u"VELLMORA_INFLUX_TOKEN"_s, kTokenSecret);
    EXPECT_EQ(read(dir, "[INFLUX]\nURL=http://h/\nVersion=2\n", environment).influx.token,
              kTokenSecret);
}

struct BrokenCase
{
    std::string name;
    QByteArray file;
    QString where;   // after "The settings file <path>, "
    QString problem; // after where and ": "

    friend void PrintTo(const BrokenCase &c, std::ostream *out) { *out << c.name; }
};

class PublishingSettingsBroken : public testing::TestWithParam<BrokenCase>
{};

// Every broken section also holds its secrets, and the environment holds
// others, so that a message that leaks one fails here.
const QByteArray kMqttFileSecrets = "Password=file-mqtt-s3cret\n";
const QByteArray kInfluxFileSecrets = "Token=file-t0ken\nPassword=file-influx-s3cret\n";

TEST_P(PublishingSettingsBroken, namesTheFileTheSectionTheKeyAndTheValueButNoSecret)
{
    const BrokenCase &c = GetParam();
    test::TempDir dir;
    const QString path = dir.write(u"config.ini"_s, c.file);
    QProcessEnvironment environment;
    environment.insert(u"VELLMORA_MQTT_PASSWORD"_s, kMqttSecret);
    environment.insert(u"VELLMORA_INFLUX_TOKEN"_s, kTokenSecret);
    environment.insert(u"VELLMORA_INFLUX_PASSWORD"_s, kInfluxSecret);
    environment.insert(u"VELLMORA_HA_TOKEN"_s, kHaSecret);
    try {
        readPublishingSettings(IniFile(path), environment);
        FAIL() << "read without an error";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.message(), u"The settings file %1, %2: %3"_s.arg(QDir::toNativeSeparators(path),
                                                                     c.where, c.problem));
        for (const QString &secret :
             {kMqttSecret, kTokenSecret, kInfluxSecret, kHaSecret, u"file-mqtt-s3cret"_s,
              u"file-t0ken"_s, u"file-influx-s3cret"_s, u"pa55"_s})
            EXPECT_FALSE(e.message().contains(secret)) << secret.toStdString();
    }
}

const QString kPortProblem = u"is not a port number from 1 to 65535"_s;
const QString kTopicProblem =
    u"holds the wildcard '+' or '#', which no topic to publish to may hold"_s;
const QString kUrlProblem = u"is not an http or https URL such as http://localhost:8086"_s;
const QString kVersionProblem = u"is neither 1 (InfluxDB 1.x) nor 2 (InfluxDB 2.x)"_s;
const QString kDaysProblem = u"is not a whole number of days from 0 to 36500"_s;

BrokenCase mqttCase(std::string name, const QByteArray &key, const QByteArray &value,
                    const QString &problem)
{
    return {std::move(name), "[MQTT]\nHost=broker\n" + kMqttFileSecrets + key + "=" + value + "\n",
            u"section [MQTT], key "_s + QString::fromLatin1(key),
            u"'%1' "_s.arg(QString::fromUtf8(value)) + problem};
}

BrokenCase influxCase(std::string name, const QByteArray &key, const QByteArray &value,
                      const QString &problem)
{
    QByteArray file = "[INFLUX]\n" + kInfluxFileSecrets;
    if (key != "URL")
        file += "URL=http://localhost:8086\n";
    return {std::move(name), file + key + "=" + value + "\n",
            u"section [INFLUX], key "_s + QString::fromLatin1(key),
            u"'%1' "_s.arg(QString::fromUtf8(value)) + problem};
}

BrokenCase homeAssistantCase(std::string name, const QByteArray &key, const QByteArray &value,
                             const QString &problem)
{
    QByteArray file = "[HOMEASSISTANT]\nToken=file-t0ken\n";
    if (key != "URL")
        file += "URL=http://homeassistant.local:8123\n";
    return {std::move(name), file + key + "=" + value + "\n",
            u"section [HOMEASSISTANT], key "_s + QString::fromLatin1(key),
            u"'%1' "_s.arg(QString::fromUtf8(value)) + problem};
}

const QString kStatisticProblem = u"is not a statistic that Home Assistant takes: "_s;

INSTANTIATE_TEST_SUITE_P(
    Files, PublishingSettingsBroken,
    testing::Values(
        mqttCase("portIsNoNumber", "Port", "mqtt", kPortProblem),
        mqttCase("portWithSign", "Port", "+1883", kPortProblem),
        mqttCase("portZero", "Port", "0", kPortProblem),
        mqttCase("portAboveRange", "Port", "65536", kPortProblem),
        mqttCase("portFarAboveRange", "Port", "99999999999", kPortProblem),
        mqttCase("tlsAsWord", "TLS", "yes", u"is neither 0 (off) nor 1 (on)"_s),
        mqttCase("topicWithPlus", "Topic", "home/+/gas", kTopicProblem),
        mqttCase("topicWithHash", "Topic", "home/#", kTopicProblem),
        mqttCase("prefixWithHash", "DiscoveryPrefix", "#", kTopicProblem),
        mqttCase("expireDaysNegative", "ExpireDays", "-1", kDaysProblem),
        mqttCase("expireDaysFraction", "ExpireDays", "1.5", kDaysProblem),
        mqttCase("expireDaysTooMany", "ExpireDays", "36501", kDaysProblem),
        influxCase("urlWithoutScheme", "URL", "localhost:8086", kUrlProblem),
        influxCase("urlOtherScheme", "URL", "udp://localhost:8089", kUrlProblem),
        influxCase("urlWithoutHost", "URL", "http://", kUrlProblem),
        influxCase("versionThree", "Version", "3", kVersionProblem),
        influxCase("versionAsText", "Version", "v2", kVersionProblem),
        influxCase("measurementAsComment", "Measurement", "#gas",
                   u"starts with '#', which makes every line a comment"_s),
        // The value is named, its password is not.
        BrokenCase{"urlPasswordIsMasked",
                   "[INFLUX]\n" + kInfluxFileSecrets + "URL=http://me:pa55@db:0/\n",
                   u"section [INFLUX], key URL"_s, u"'http://me:***@db:0/' "_s + kUrlProblem},
        homeAssistantCase("homeAssistantUrlIsWebSocket", "URL", "ws://homeassistant.local:8123",
                          u"is not an http or https URL such as "
                          u"http://homeassistant.local:8123"_s),
        homeAssistantCase("statisticIsAnEntity", "Statistic", "sensor.gas_meter",
                          kStatisticProblem + u"it is not 'source:name' such as "
                                              u"'vellmora:gas_meter'"_s),
        homeAssistantCase("statisticInCapitals", "Statistic", "Vellmora:gas",
                          kStatisticProblem + u"its source holds 'V'; only lowercase letters, "
                                              u"digits and '_' may stand there"_s),
        homeAssistantCase("statisticWithDoubleUnderscore", "Statistic", "vellmora:gas__meter",
                          kStatisticProblem + u"its name holds '__'"_s)),
    [](const testing::TestParamInfo<BrokenCase> &param) { return param.param.name; });

TEST(PublishingSettings, maskSecretsHidesEverySecretAndAUrlsPassword)
{
    PublishingSettings settings;
    settings.mqtt.password = kMqttSecret;
    settings.influx.token = kTokenSecret;
    settings.influx.password = kInfluxSecret;
    settings.homeAssistant.token = kHaSecret;
    const QString text = u"Authorization: Token t0ken-s3cret ha-t0ken-s3cret\n"
                         u"POST http://me:influx-s3cret@db:8086/write?db=x&p=mqtt-s3cret\n"
                         u"mqtts://user:other@broker/ and https://plain.example/a@b"_s;
    EXPECT_EQ(maskSecrets(text, settings),
              u"Authorization: Token *** ***\n"
              u"POST http://me:***@db:8086/write?db=x&p=***\n"
              u"mqtts://user:***@broker/ and https://plain.example/a@b"_s);
    EXPECT_EQ(maskSecrets(u"nothing secret"_s, PublishingSettings()), u"nothing secret"_s);
}

TEST(PublishingSettings, maskSecretsFindsEveryUrlWhereverItStands)
{
    const struct
    {
        QString text;
        QString masked;
    } cases[] = {
        {u"http://a:b@h"_s, u"http://a:***@h"_s},
        {u"(1x+y.z-w://a:b@h)"_s, u"(1x+y.z-w://a:***@h)"_s},
        {u"://a:b@h and -://a:b@h"_s, u"://a:b@h and -://a:b@h"_s},
        {u"http://a:b@h\\share ftp://c:d@g/e:f@i"_s,
         u"http://a:***@h\\share ftp://c:***@g/e:f@i"_s},
        {u"http://a:b@h://c:d@g"_s, u"http://a:***@h://c:d@g"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(maskSecrets(c.text, PublishingSettings()), c.masked) << c.text.toStdString();
}

} // namespace
} // namespace vellmora
