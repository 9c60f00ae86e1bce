#include "Publication.h"

#include "Exceptions.h"
#include "HealthPayloads.h"
#include "HomeAssistantPayloads.h"
#include "InfluxWriter.h"
#include "LineProtocol.h"
#include "MqttConnection.h"
#include "PublishedDays.h"

#include <QLocale>
#include <QTimeZone>
#include <algorithm>
#include <iterator>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

std::vector<MqttMessage> mqttMessages(const MqttSettings &settings, const ConsumptionSeries &series,
                                      bool remove, const QString &currency)
{
    if (remove) {
        std::vector<MqttMessage> messages = removalMessages(settings);
        messages.push_back({stateTopic(settings), {}});
        // The collection's health, which only --collect publishes, goes too.
        std::ranges::move(healthRemovalMessages(settings), std::back_inserter(messages));
        return messages;
    }
    std::vector<MqttMessage> messages = discoveryMessages(settings, series.hasTariffs(), currency,
                                                          QStringLiteral(VELLMORA_VERSION));
    if (const std::optional<QByteArray> state = statePayload(series))
        messages.push_back({stateTopic(settings), *state});
    return messages;
}

namespace {

std::vector<LinePoint> pendingPoints(const InfluxSettings &settings,
                                     const ConsumptionSeries &series, const PublishedDays &record)
{
    std::vector<LinePoint> points = lineProtocolPoints(series, settings.measurement, settings.meter,
                                                       QTimeZone::systemTimeZone());
    const QString target = PublishedDays::targetOf(settings);
    std::erase_if(points,
                  [&](const LinePoint &point) { return record.contains(target, point.date); });
    return points;
}

} // namespace

Publication::Publication(PublishingSettings settings, QString historyFile, TlsRoots roots,
                         QString currency)
    : m_settings(std::move(settings)), m_historyFile(std::move(historyFile)),
      m_roots(std::move(roots)),
      m_currency(currency.isEmpty() ? QLocale::system().currencySymbol(QLocale::CurrencyIsoCode)
                                    : std::move(currency))
{}

std::vector<PublishResult> Publication::run(const ConsumptionSeries &series,
                                            PublishOptions options) const
{
    std::vector<PublishResult> results;
    if (m_settings.mqtt.isEnabled())
        results.push_back(publishMqtt(series, options));
    if (m_settings.influx.isEnabled() && !options.remove)
        results.push_back(publishInflux(series, options));
    return results;
}

PublishResult Publication::publishMqtt(const ConsumptionSeries &series,
                                       PublishOptions options) const
{
    PublishResult result;
    try {
        MqttConnection connection(m_settings.mqtt, m_roots);
        result.target = u"MQTT broker "_s + connection.brokerName();
        connection.publishRetained(
            mqttMessages(m_settings.mqtt, series, options.remove, m_currency));
        // The state's day: the newest reading, also when it is the only one.
        const std::vector<MeterReading> &readings = series.readings();
        result.summary =
            options.remove ? u"the sensors removed"_s
            : readings.empty()
                ? u"the sensors published, no reading yet"_s
                : u"the state of %1 published"_s.arg(readings.back().date.toString(Qt::ISODate));
    } catch (const std::exception &error) {
        result.target = u"MQTT broker"_s;
        result.failure = messageOf(error);
    }
    return result;
}

PublishResult Publication::publishInflux(const ConsumptionSeries &series,
                                         PublishOptions options) const
{
    PublishResult result;
    try {
        InfluxWriter writer(m_settings.influx, m_roots);
        result.target = u"InfluxDB "_s + writer.targetName();
        const QString path = PublishedDays::pathFor(m_historyFile);
        const QString target = PublishedDays::targetOf(m_settings.influx);
        PublishedDays record = PublishedDays::read(path);
        if (options.all)
            record.forget(target);
        const std::vector<LinePoint> points = pendingPoints(m_settings.influx, series, record);
        try {
            for (std::size_t begin = 0; begin < points.size(); begin += kMaxLinesPerBatch) {
                const std::vector<LinePoint> batch(
                    points.begin() + static_cast<std::ptrdiff_t>(begin),
                    points.begin() + static_cast<std::ptrdiff_t>(
                                         std::min(points.size(), begin + kMaxLinesPerBatch)));
                writer.write(lineProtocolBatches(batch).front());
                std::vector<QDate> days;
                days.reserve(batch.size());
                for (const LinePoint &point : batch)
                    days.push_back(point.date);
                record.add(target, days);
                result.daysSent += static_cast<int>(batch.size());
            }
        } catch (const std::exception &) {
            // The database keeps the batches it took: they are not sent
            // again. The failure that stopped the rest is the one to tell.
            if (result.daysSent > 0) {
                try {
                    record.write(path);
                } catch (const std::exception &) {
                }
            }
            throw;
        }
        if (result.daysSent > 0 || options.all)
            record.write(path);
        result.summary = result.daysSent == 0   ? u"no new day to send"_s
                         : result.daysSent == 1 ? u"1 day sent"_s
                                                : u"%1 days sent"_s.arg(result.daysSent);
    } catch (const std::exception &error) {
        if (result.target.isEmpty())
            result.target = u"InfluxDB"_s;
        result.failure = messageOf(error);
    }
    return result;
}

QString Publication::dryRun(const ConsumptionSeries &series, PublishOptions options) const
{
    QString text;
    if (m_settings.mqtt.isEnabled()) {
        text += u"MQTT %1:%2\n"_s.arg(m_settings.mqtt.host, QString::number(m_settings.mqtt.port));
        for (const MqttMessage &message :
             mqttMessages(m_settings.mqtt, series, options.remove, m_currency))
            text += message.topic + u' ' + QString::fromUtf8(message.payload) + u'\n';
    }
    if (m_settings.influx.isEnabled() && !options.remove) {
        InfluxWriter writer(m_settings.influx, m_roots);
        text += u"InfluxDB "_s + writer.targetName() + u'\n';
        PublishedDays record;
        if (!options.all)
            record = PublishedDays::read(PublishedDays::pathFor(m_historyFile));
        for (const LinePoint &point : pendingPoints(m_settings.influx, series, record))
            text += QString::fromUtf8(point.line) + u'\n';
    }
    return maskSecrets(text, m_settings);
}

} // namespace vellmora
