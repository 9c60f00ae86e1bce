#include "PublishingSettingsFile.h"

#include "IniDocument.h"
#include "IniFile.h"

#include <algorithm>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

std::vector<PublishingKey> makeKeys()
{
    const MqttSettings mqtt;
    const InfluxSettings influx;
    const HomeAssistantSettings homeAssistant;
    const QString m = u"MQTT"_s;
    const QString i = u"INFLUX"_s;
    const QString h = u"HOMEASSISTANT"_s;
    return {
        {m, u"Host"_s, mqtt.host, {}},
        {m, u"Port"_s, QString::number(mqtt.port), {}},
        {m, u"TLS"_s, mqtt.tls ? u"1"_s : u"0"_s, {}},
        {m, u"CAFile"_s, mqtt.caFile, {}},
        {m, u"User"_s, mqtt.user, {}},
        {m, u"Password"_s, mqtt.password, kMqttPasswordVariable.toString()},
        {m, u"Topic"_s, mqtt.topic, {}},
        {m, u"DiscoveryPrefix"_s, mqtt.discoveryPrefix, {}},
        {m, u"Name"_s, mqtt.name, {}},
        {m, u"ExpireDays"_s, QString::number(mqtt.expireDays), {}},
        {i, u"URL"_s, influx.url, {}},
        {i, u"Version"_s, QString::number(influx.version), {}},
        {i, u"Database"_s, influx.database, {}},
        {i, u"Org"_s, influx.org, {}},
        {i, u"Bucket"_s, influx.bucket, {}},
        {i, u"Token"_s, influx.token, kInfluxTokenVariable.toString()},
        {i, u"User"_s, influx.user, {}},
        {i, u"Password"_s, influx.password, kInfluxPasswordVariable.toString()},
        {i, u"Measurement"_s, influx.measurement, {}},
        {i, u"Meter"_s, influx.meter, {}},
        {h, u"URL"_s, homeAssistant.url, {}},
        {h, u"Token"_s, homeAssistant.token, kHomeAssistantTokenVariable.toString()},
        {h, u"Statistic"_s, homeAssistant.statistic, {}},
    };
}

IniDocument withTexts(const IniFile &ini, const std::vector<PublishingText> &texts,
                      const QProcessEnvironment &environment)
{
    IniDocument document = ini.document();
    setPublishingTexts(document, texts, environment);
    return document;
}

} // namespace

const std::vector<PublishingKey> &publishingKeys()
{
    static const std::vector<PublishingKey> keys = makeKeys();
    return keys;
}

const PublishingKey &publishingKey(QStringView section, QStringView name)
{
    const std::vector<PublishingKey> &keys = publishingKeys();
    const auto key = std::ranges::find_if(keys, [&](const PublishingKey &candidate) {
        return candidate.section == section && candidate.name == name;
    });
    Q_ASSERT(key != keys.end());
    return *key;
}

QString publishingText(const IniDocument &document, const PublishingKey &key)
{
    const QString text = document.value(key.section, key.name).value_or(QString());
    return text.isEmpty() ? key.defaultText : text;
}

bool isSetByEnvironment(const PublishingKey &key, const QProcessEnvironment &environment)
{
    return key.isSecret() && !environment.value(key.variable).isEmpty();
}

void setPublishingTexts(IniDocument &document, const std::vector<PublishingText> &texts,
                        const QProcessEnvironment &environment)
{
    for (const PublishingText &entry : texts) {
        const PublishingKey &key = entry.key;
        if (isSetByEnvironment(key, environment))
            continue;
        const bool inFile = document.value(key.section, key.name).has_value();
        if (!inFile && (entry.text.isEmpty() || entry.text == key.defaultText))
            continue;
        document.setValue(key.section, key.name, entry.text);
    }
}

PublishingSettings publishingSettingsWith(const IniFile &ini,
                                          const std::vector<PublishingText> &texts,
                                          const QProcessEnvironment &environment)
{
    return readPublishingSettings(withTexts(ini, texts, environment), ini.path(), environment);
}

void savePublishingTexts(IniFile &ini, const std::vector<PublishingText> &texts,
                         const QProcessEnvironment &environment)
{
    publishingSettingsWith(ini, texts, environment);
    ini.update([&](IniDocument &document) { setPublishingTexts(document, texts, environment); });
}

} // namespace vellmora
