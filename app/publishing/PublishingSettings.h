#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <map>

namespace vellmora {

class IniDocument;
class IniFile;

// The MQTT broker that Home Assistant listens to:
//
//   [MQTT]
//   Host=broker.home
//   Port=8883
//   TLS=1
//   User=vellmora
//   Topic=vellmora/gasmeter
//
// Off while Host is empty or the section is missing.
struct MqttSettings
{
    QString host;
    quint16 port = 1883;
    bool tls = false;
    QString caFile; // empty: the same trusted roots as the device's https
    QString user;
    QString password;
    QString topic = QStringLiteral("vellmora/gasmeter");
    QString discoveryPrefix = QStringLiteral("homeassistant");
    QString name = QStringLiteral("Gas meter"); // the device's name in Home Assistant
    int expireDays = 3;                         // 0: the values never expire

    bool isEnabled() const { return !host.isEmpty(); }
    friend bool operator==(const MqttSettings &, const MqttSettings &) = default;
};

// InfluxDB 1.x (Database, User, Password), InfluxDB 2.x (Org, Bucket, Token)
// or VictoriaMetrics, which takes either:
//
//   [INFLUX]
//   URL=http://localhost:8086
//   Version=2
//   Org=home
//   Bucket=meters
//
// Off while URL is empty or the section is missing.
struct InfluxSettings
{
    QString url;
    int version = 1;
    QString database;
    QString org;
    QString bucket;
    QString token;
    QString user;
    QString password;
    QString measurement = QStringLiteral("gas");
    QString meter = QStringLiteral("gasmeter"); // the value of the tag "meter"

    bool isEnabled() const { return !url.isEmpty(); }
    friend bool operator==(const InfluxSettings &, const InfluxSettings &) = default;
};

// Home Assistant's long-term statistics, written over its WebSocket API:
//
//   [HOMEASSISTANT]
//   URL=http://homeassistant.local:8123
//   Token=<a long-lived access token of an administrator>
//   Statistic=vellmora:gas_meter
//
// Off while URL is empty or the section is missing.
struct HomeAssistantSettings
{
    QString url;
    QString token;
    QString statistic = QStringLiteral("vellmora:gas_meter");

    bool isEnabled() const { return !url.isEmpty(); }
    friend bool operator==(const HomeAssistantSettings &, const HomeAssistantSettings &) = default;
};

struct PublishingSettings
{
    MqttSettings mqtt;
    InfluxSettings influx;
    HomeAssistantSettings homeAssistant;

    friend bool operator==(const PublishingSettings &, const PublishingSettings &) = default;
};

// By section ("MQTT", "INFLUX", "HOMEASSISTANT"): why a secret that the
// target needs could not be had from the key store (PublishingSecrets).
using UnreadSecrets = std::map<QString, QString>;

// The secrets that environment may hold instead of the file, so that a
// timer's unit can keep them out of config.ini.
inline constexpr QStringView kMqttPasswordVariable = u"VELLMORA_MQTT_PASSWORD";
inline constexpr QStringView kInfluxTokenVariable = u"VELLMORA_INFLUX_TOKEN";
inline constexpr QStringView kInfluxPasswordVariable = u"VELLMORA_INFLUX_PASSWORD";
inline constexpr QStringView kHomeAssistantTokenVariable = u"VELLMORA_HA_TOKEN";

// The [MQTT], [INFLUX] and [HOMEASSISTANT] sections of ini, a key that is missing or empty
// taking its default. A secret in environment that is set and not empty wins
// over the file's. A target that is off is not checked further; for one that
// is on, a broken value raises EConvertError naming the file, the section,
// the key and the value: a port that is no number from 1 to 65535, TLS other
// than 0 or 1, ExpireDays that is no whole number of 0 or more, a topic or
// discovery prefix with "+" or "#", a URL that is no http or https URL, a
// version other than 1 or 2, a measurement that starts with "#", a
// statistic that Home Assistant would refuse. No message
// holds a secret; a password written into the URL shows as "***".
PublishingSettings readPublishingSettings(const IniFile &ini,
                                          const QProcessEnvironment &environment);
// The same for a file's text that is not saved yet; path names it in the
// messages.
PublishingSettings readPublishingSettings(const IniDocument &document, const QString &path,
                                          const QProcessEnvironment &environment);

// text with every secret of settings, and the password of a URL such as
// "http://user:password@host/", replaced by "***", for printing what would
// be sent.
QString maskSecrets(QString text, const PublishingSettings &settings);

} // namespace vellmora
