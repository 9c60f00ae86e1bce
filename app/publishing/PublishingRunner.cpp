#include "PublishingRunner.h"

#include "ConsumptionSeries.h"
#include "EnergySettingsFile.h"
#include "Exceptions.h"
#include "IniFile.h"
#include "MeterReadings.h"

#include <QLocale>
#include <QProcessEnvironment>
#include <QStringList>
#include <algorithm>
#include <utility>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

PublishingOutcome publish(const QString &settingsFile, const QString &historyFile,
                          const TlsRoots &roots)
{
    PublishingOutcome outcome;
    try {
        const IniFile ini(settingsFile);
        const PublishingSettings settings =
            readPublishingSettings(ini, QProcessEnvironment::systemEnvironment());
        const QString currency = QLocale::system().currencySymbol(QLocale::CurrencyIsoCode);
        const Publication publication(settings, historyFile, roots, currency);
        outcome.mqttOn = settings.mqtt.isEnabled();
        if (!publication.isEnabled())
            return outcome;
        const ConsumptionSeries series(ReadMeterReadingsFile(historyFile), readEnergySettings(ini));
        outcome.results = publication.run(series);
        if (settings.mqtt.isEnabled() && outcome.results.front().ok()) {
            outcome.mqtt = settings.mqtt;
            outcome.mqttMessages = mqttMessages(settings.mqtt, series, false, currency);
        }
    } catch (const std::exception &error) {
        // A broken setting raises only for a target that is switched on.
        outcome.failure = messageOf(error);
    }
    outcome.time = QDateTime::currentDateTime();
    return outcome;
}

} // namespace

bool PublishingOutcome::ok() const
{
    return failure.isEmpty() &&
           std::ranges::all_of(results, [](const PublishResult &result) { return result.ok(); });
}

QString PublishingOutcome::description(const QDateTime &now) const
{
    const QString when = time.date() == now.date() ? time.toString(u"HH:mm"_s)
                                                   : time.toString(u"yyyy-MM-dd HH:mm"_s);
    QStringList parts;
    if (!failure.isEmpty())
        parts << u"failed: "_s + failure;
    for (const PublishResult &result : results)
        parts << (result.ok() ? result.target + u": "_s + result.summary
                              : u"failed: "_s + result.failure);
    return u"Last publishing: %1, %2"_s.arg(when, parts.join(u"; "_s));
}

PublishingRunner::PublishingRunner(QString settingsFile, TlsRoots roots, QObject *parent)
    : QObject(parent), m_settingsFile(std::move(settingsFile)), m_roots(std::move(roots))
{
    connect(this, &PublishingRunner::runEnded, this, &PublishingRunner::join, Qt::QueuedConnection);
}

PublishingRunner::~PublishingRunner()
{
    if (m_thread.joinable())
        m_thread.join();
}

void PublishingRunner::start(const QString &historyFile)
{
    if (isRunning()) {
        m_nextHistoryFile = historyFile;
        return;
    }
    m_thread = std::thread([this, historyFile] {
        m_outcome = publish(m_settingsFile, historyFile, m_roots);
        Q_EMIT runEnded(QPrivateSignal());
    });
}

void PublishingRunner::join()
{
    m_thread.join();
    const PublishingOutcome outcome = std::exchange(m_outcome, {});
    if (!m_nextHistoryFile.isEmpty())
        start(std::exchange(m_nextHistoryFile, QString()));
    Q_EMIT finished(outcome);
}

} // namespace vellmora
