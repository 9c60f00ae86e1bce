#pragma once

#include "ConsumptionSeries.h"
#include "PublishingSettings.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <vector>

namespace vellmora {

// One retained message for the broker.
struct MqttMessage
{
    QString topic;
    QByteArray payload; // compact JSON; empty to remove a retained message

    friend bool operator==(const MqttMessage &, const MqttMessage &) = default;
};

// "<Topic>/state", where the state and every discovered sensor's value live.
QString stateTopic(const MqttSettings &settings);

// The newest day of series as one JSON object on the state topic:
//   {"date":"2026-03-29","reading":4711.25,"consumption":2.5,
//    "energy":27.08,"price":1.2,"balance":-42.5}
// consumption when the day has one (not for a first reading); energy when a
// tariff covers the day; price (of one m³: EnergyPrice × CalorificValue ×
// ZNumber of the tariff in force) and the billing year's expected balance
// (see ForecastBillingYear) with a tariff in force on the day. Numbers with
// "." and every digit, whatever the locale. None without readings.
std::optional<QByteArray> statePayload(const ConsumptionSeries &series);

// Topic as a node id of a discovery topic: every character other than an
// ASCII letter, digit, "_" or "-" becomes "_".
QString discoveryNodeId(QStringView topic);

// The device block that every discovered entity of this meter shares.
QJsonObject homeAssistantDevice(const MqttSettings &settings, const QString &swVersion);

// What Home Assistant's discovery needs to show the sensors, on
// "<DiscoveryPrefix>/sensor/<node>/<object>/config": the reading (for the
// Energy dashboard: device class gas, state class total_increasing, unit
// "m³"), the day's consumption and the date of the newest reading, and with
// tariffs the price of one m³ and the billing year's balance. currency is
// the ISO 4217 code, QLocale::currencySymbol(QLocale::CurrencyIsoCode),
// as the Energy dashboard takes a price only per "EUR/m³", not "€/m³".
// swVersion is the program's version for the device block.
std::vector<MqttMessage> discoveryMessages(const MqttSettings &settings, bool withTariffs,
                                           const QString &currency, const QString &swVersion);

// An empty message on every topic discoveryMessages may use, tariffs or
// not, so that every sensor disappears from Home Assistant.
std::vector<MqttMessage> removalMessages(const MqttSettings &settings);

} // namespace vellmora
