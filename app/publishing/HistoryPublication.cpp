/*
 * Turns a settings file and its history into what the targets get. The constructor settles the
 * history file and the targets with their secrets; the history is read by the first call that
 * needs it and then kept, so later calls on the same object work on the same series. A run whose
 * results are all good also ends the publishing failures noted in the history's status.
 */
#include "HistoryPublication.h"

#include "AppSettings.h"
#include "CollectionStatus.h"
#include "HistoryLock.h"
#include "HistorySeries.h"
#include "PublishingSecrets.h"
#include "SystemKeyStore.h"

#include <algorithm>

namespace vellmora {

namespace {

QString historyOf(const IniFile &ini, QString historyFile)
{
    return historyFile.isEmpty() ? AppSettings::read(ini).csvFile : std::move(historyFile);
}

// Whoever published, the collection's health must not go on telling of
// failures that this publishing has mended. A status that cannot be had or
// written stays as it is: the next run's publishing tries again.
void endPublishingFailures(const QString &historyFile)
{
    try {
        // Held from the read to the write, so that no other holder of this lock changes the status
        // in between.
        const HistoryLock lock(historyFile, HistoryLock::Scope::Publishing, kPublishingLockWait);
        const QString path = CollectionStatus::pathFor(historyFile);
        std::optional<CollectionStatus> status = CollectionStatus::read(path);
        if (status && status->publishingSucceeded())
            status->write(path);
    } catch (const std::exception &) {
    }
}

Publication publicationOf(const IniFile &ini, const QString &historyFile, TlsRoots roots,
                          const QProcessEnvironment &environment)
{
    PublishingSettings settings = readPublishingSettings(ini, environment);
    const UnreadSecrets unread =
        takeStoredSecrets(settings, *systemKeyStore(), ini.path(), environment);
    // The stored secrets must be in the settings by now, as they move into the publication here.
    Publication publication(std::move(settings), historyFile, std::move(roots));
    publication.setUnreadSecrets(unread);
    return publication;
}

} // namespace

// Members are initialised in the order the header declares them, and each needs the one before:
// moving m_publication or m_historyFile up there would use members not yet built.
HistoryPublication::HistoryPublication(const QString &settingsFile, QString historyFile,
                                       TlsRoots roots, const QProcessEnvironment &environment)
    : m_ini(settingsFile), m_historyFile(historyOf(m_ini, std::move(historyFile))),
      m_publication(publicationOf(m_ini, m_historyFile, std::move(roots), environment))
{}

const ConsumptionSeries &HistoryPublication::series()
{
    // A read that raises leaves m_series empty, so the next call tries again.
    if (!m_series)
        m_series = ReadHistorySeries(m_ini, m_historyFile);
    return *m_series;
}

std::vector<PublishResult> HistoryPublication::run(PublishOptions options)
{
    std::vector<PublishResult> results = m_publication.run(series(), options);
    // all_of is true for an empty list, hence the check for results; a removal publishes no
    // readings, so it mends no failure.
    if (!options.remove && !results.empty() && std::ranges::all_of(results, &PublishResult::ok))
        endPublishingFailures(m_historyFile);
    return results;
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
