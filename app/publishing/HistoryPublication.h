#pragma once

#include "ConsumptionSeries.h"
#include "IniFile.h"
#include "Publication.h"

#include <QProcessEnvironment>
#include <QString>
#include <optional>
#include <vector>

namespace vellmora {

// The one way from a settings file and its saved history to what the
// targets get, so that `--collect`, `--publish` and the window publish alike:
// the targets with their secrets (PublishingSecrets), then the history as the chart
// counts it, with the same file's tariffs and reading rules.
class HistoryPublication
{
public:
    // Reads the targets; historyFile empty: the settings file's CsvFile.
    // Raises EConvertError for a broken setting of a target that is on.
    explicit HistoryPublication(
        const QString &settingsFile, QString historyFile = {}, TlsRoots roots = {},
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

    bool isEnabled() const { return m_publication.isEnabled(); }
    const PublishingSettings &settings() const { return m_publication.settings(); }
    const QString &historyFile() const { return m_historyFile; }

    // The history, read on first use. Raises what ReadHistorySeries raises.
    const ConsumptionSeries &series();

    // Publication::run and dryRun on the history. Raise only when the
    // history cannot be read.
    std::vector<PublishResult> run(PublishOptions options = {});
    QString dryRun(PublishOptions options = {});
    // What the broker gets of the history, to give Home Assistant again.
    std::vector<MqttMessage> mqttMessages();

private:
    IniFile m_ini;
    QString m_historyFile;
    Publication m_publication;
    std::optional<ConsumptionSeries> m_series;
};

} // namespace vellmora
