#include "HistoryPublication.h"

#include "AppSettings.h"
#include "HistorySeries.h"

namespace vellmora {

namespace {

QString historyOf(const IniFile &ini, QString historyFile)
{
    return historyFile.isEmpty() ? AppSettings::read(ini).csvFile : std::move(historyFile);
}

} // namespace

HistoryPublication::HistoryPublication(const QString &settingsFile, QString historyFile,
                                       TlsRoots roots, const QProcessEnvironment &environment)
    : m_ini(settingsFile), m_historyFile(historyOf(m_ini, std::move(historyFile))),
      m_publication(readPublishingSettings(m_ini, environment), m_historyFile, std::move(roots))
{}

const ConsumptionSeries &HistoryPublication::series()
{
    if (!m_series)
        m_series = ReadHistorySeries(m_ini, m_historyFile);
    return *m_series;
}

std::vector<PublishResult> HistoryPublication::run(PublishOptions options)
{
    return m_publication.run(series(), options);
}

QString HistoryPublication::dryRun(PublishOptions options)
{
    return m_publication.dryRun(series(), options);
}

std::vector<MqttMessage> HistoryPublication::mqttMessages()
{
    return vellmora::mqttMessages(settings().mqtt, series(), false, m_publication.currency());
}

} // namespace vellmora
