#include "Publication.h"

#include "Exceptions.h"
#include "HealthPayloads.h"
#include "HistoryLock.h"
#include "HomeAssistantPayloads.h"
#include "HomeAssistantTarget.h"
#include "InfluxWriter.h"
#include "LineProtocol.h"
#include "MqttConnection.h"
#include "PublishedDays.h"

#include <QLocale>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>
#include <algorithm>
#include <iterator>
#include <optional>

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

// What a database is to get: the days with a true reading that it has not
// got as they are now, and the days it got that have no point any more (no
// reading, a misread, a line taken out of the history).
struct InfluxPlan
{
    QString target;
    qsizetype keyLength = 0;
    std::vector<LinePoint> points;
    std::vector<QDate> gone;
    std::vector<qint64> goneTimes;
    // Days that an earlier version's record names without what they got:
    // taken as sent as they are now, and so recorded.
    std::vector<std::pair<QDate, QByteArray>> adopted;
};

// The time at the end of a recorded "fields time"; none for an earlier
// version's record, which holds no point.
std::optional<qint64> recordedTime(const QByteArray &point)
{
    const qsizetype blank = point.lastIndexOf(' ');
    bool ok = false;
    const qint64 time = blank < 0 ? 0 : point.sliced(blank + 1).toLongLong(&ok);
    return ok ? std::optional(time) : std::nullopt;
}

InfluxPlan planInflux(const InfluxSettings &settings, const ConsumptionSeries &series,
                      const PublishedDays &record, bool all)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    InfluxPlan plan;
    plan.target = PublishedDays::targetOf(settings);
    plan.keyLength = lineProtocolKey(settings.measurement, settings.meter).size();
    plan.points = lineProtocolPoints(series, settings.measurement, settings.meter, zone);
    const std::map<QDate, QByteArray> &sent = record.days(plan.target);
    // A day keeps the time it was first sent at, whatever zone the computer
    // is in now: at another time it would be a second point of the same day,
    // which VictoriaMetrics cannot take back and a sum would count twice.
    for (LinePoint &point : plan.points) {
        const auto day = sent.find(point.date);
        if (day == sent.end())
            continue;
        if (const std::optional<qint64> time = recordedTime(day->second)) {
            point.line.truncate(point.line.lastIndexOf(' ') + 1);
            point.line += QByteArray::number(*time);
        }
    }
    std::erase_if(plan.points, [&](const LinePoint &point) {
        const auto day = sent.find(point.date);
        if (all || day == sent.end())
            return false;
        // An earlier version's record tells that a day was sent, not what.
        if (day->second.isEmpty()) {
            plan.adopted.emplace_back(point.date,
                                      point.fieldsAndTime(plan.keyLength).toByteArray());
            return true;
        }
        return day->second == point.fieldsAndTime(plan.keyLength);
    });
    const auto hasPoint = [&series](QDate day) {
        return std::ranges::binary_search(series.readings(), day, {}, &MeterReading::date);
    };
    for (const auto &[day, point] : sent) {
        if (hasPoint(day))
            continue;
        plan.gone.push_back(day);
        // Taken back where it was sent: the time that the record holds.
        plan.goneTimes.push_back(
            recordedTime(point).value_or(day.startOfDay(zone).toSecsSinceEpoch()));
    }
    return plan;
}

QString daysText(qsizetype n)
{
    return n == 1 ? u"1 day"_s : u"%1 days"_s.arg(n);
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
    // A login that could not be had fails as a refused one would.
    const auto unread = [](const QString &target, const QString &why) {
        return PublishResult{target, target + u": "_s + why + u'.', {}, 0, 0};
    };
    const MqttSettings &mqtt = m_settings.mqtt;
    const InfluxSettings &influx = m_settings.influx;
    const HomeAssistantSettings &homeAssistant = m_settings.homeAssistant;
    const auto unreadOf = [this](const QString &section) {
        const auto found = m_unread.find(section);
        return found == m_unread.end() ? QString() : found->second;
    };
    const QString mqttUnread = unreadOf(u"MQTT"_s);
    const QString influxUnread = unreadOf(u"INFLUX"_s);
    const QString homeAssistantUnread = unreadOf(u"HOMEASSISTANT"_s);
    if (mqtt.isEnabled())
        results.push_back(mqttUnread.isEmpty() ? publishMqtt(series, options)
                                               : unread(u"MQTT broker %1:%2"_s.arg(
                                                            mqtt.host, QString::number(mqtt.port)),
                                                        mqttUnread));
    if (influx.isEnabled() && !options.remove)
        results.push_back(
            influxUnread.isEmpty()
                ? publishInflux(series, options)
                : unread(u"InfluxDB "_s + QUrl(influx.url).toString(QUrl::RemoveUserInfo),
                         influxUnread));
    if (homeAssistant.isEnabled() && !homeAssistantUnread.isEmpty())
        results.push_back(
            unread(u"Home Assistant "_s + QUrl(homeAssistant.url).toString(QUrl::RemoveUserInfo),
                   homeAssistantUnread));
    else if (homeAssistant.isEnabled())
        results.push_back(
            HomeAssistantTarget(m_settings.homeAssistant, m_historyFile, m_roots, m_currency)
                .publish(series, options));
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
        // Read, changed and written by one publishing at a time.
        const HistoryLock lock(m_historyFile, HistoryLock::Scope::Publishing, kPublishingLockWait);
        PublishedDays record = PublishedDays::read(path);
        const InfluxPlan plan = planInflux(m_settings.influx, series, record, options.all);
        for (const auto &[day, point] : plan.adopted)
            record.add(plan.target, day, point);
        bool changed = !plan.adopted.empty();
        // The database keeps the batches and the deletes it took: they are
        // not done again, even when a later request fails.
        const auto keepRecord = [&] {
            if (changed)
                record.write(path);
        };
        QStringList parts;
        try {
            for (std::size_t begin = 0; begin < plan.points.size(); begin += kMaxLinesPerBatch) {
                const auto first = plan.points.begin() + static_cast<std::ptrdiff_t>(begin);
                const auto last = plan.points.begin() +
                                  static_cast<std::ptrdiff_t>(
                                      std::min(plan.points.size(), begin + kMaxLinesPerBatch));
                writer.write(lineProtocolBatches(std::vector<LinePoint>(first, last)).front());
                for (auto point = first; point != last; ++point)
                    record.add(plan.target, point->date,
                               point->fieldsAndTime(plan.keyLength).toByteArray());
                changed = true;
                result.daysSent += static_cast<int>(last - first);
            }
            if (!plan.gone.empty()) {
                const bool deleted = writer.deletePoints(plan.goneTimes);
                // Where the database cannot delete, asking again every run
                // would change nothing: the days stay there, and the record
                // lets them go.
                for (const QDate day : plan.gone)
                    record.remove(plan.target, day);
                changed = true;
                result.daysDeleted = deleted ? static_cast<int>(plan.gone.size()) : 0;
                if (!deleted)
                    parts << u"%1 without a true reading left in the database, which cannot "
                             "delete"_s.arg(daysText(static_cast<qsizetype>(plan.gone.size())));
            }
        } catch (const std::exception &) {
            try {
                keepRecord();
            } catch (const std::exception &) {
            }
            throw;
        }
        keepRecord();
        if (result.daysSent > 0)
            parts.prepend(daysText(result.daysSent) + u" sent"_s);
        if (result.daysDeleted > 0)
            parts.insert(result.daysSent > 0 ? 1 : 0, daysText(result.daysDeleted) + u" deleted"_s);
        result.summary = parts.isEmpty() ? u"no new day to send"_s : parts.join(u", "_s);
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
        const InfluxPlan plan =
            planInflux(m_settings.influx, series,
                       PublishedDays::read(PublishedDays::pathFor(m_historyFile)), options.all);
        for (const LinePoint &point : plan.points)
            text += QString::fromUtf8(point.line) + u'\n';
        text += writer.deleteRequests(plan.goneTimes);
    }
    if (m_settings.homeAssistant.isEnabled())
        text += HomeAssistantTarget(m_settings.homeAssistant, m_historyFile, m_roots, m_currency)
                    .dryRun(series, options);
    return maskSecrets(text, m_settings);
}

} // namespace vellmora
