#include "CollectionRun.h"

#include "Clock.h"
#include "DayValue.h"
#include "DownloadFile.h"
#include "FloatToStrF.h"
#include "HistoryFile.h"
#include "HistoryLock.h"
#include "StrToInt.h"
#include "ValueHistory.h"

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

CollectionRun::CollectionRun(ValueHistory &history, FormatSettings formatSettings,
                             const Clock &clock, RunObserver &observer)
    : m_history(history), m_formatSettings(formatSettings), m_clock(clock), m_observer(observer)
{}

void CollectionRun::trustOnly(const QString &pemFile)
{
    m_trustedRootsFile = pemFile;
}

void CollectionRun::run(const RunSettings &settings)
{
    const HistoryLock lock(settings.historyFile);
    runWhileHolding(settings, lock);
}

void CollectionRun::runWhileHolding(const RunSettings &settings, const HistoryLock &lock)
{
    Q_UNUSED(lock);
    m_notAskedReason.clear();
    // Every download of the run verifies against the same roots, read once.
    m_roots = m_trustedRootsFile.isEmpty() ? TlsRoots() : TlsRoots::only(m_trustedRootsFile);

    m_history.clear();
    m_observer.historyCleared();
    loadHistory(settings.historyFile);

    const qint32 dayCount = StrToInt(settings.dayCount);
    for (qint32 daysBack = dayCount; daysBack >= 1; --daysBack)
        collectDay(daysBack, dayCount, settings);

    SaveCSV(settings.historyFile, m_history);
}

void CollectionRun::loadHistory(const QString &fileName)
{
    // The observer is told of the lines that did load also when loading fails.
    try {
        LoadCSV(fileName, m_history);
    } catch (...) {
        announceLinesFrom(0);
        throw;
    }
    announceLinesFrom(0);
}

void CollectionRun::collectDay(qint32 daysBack, qint32 dayCount, const RunSettings &settings)
{
    // The clock is read for each day: a run that passes midnight goes on
    // from the new date.
    const QString lclDateString = dayDate(m_clock, daysBack);
    m_observer.dayStarted(dayCount - daysBack + 1, dayCount, lclDateString);
    if (m_history.containsWord(lclDateString))
        return;
    if (!m_notAskedReason.isEmpty()) {
        m_observer.dayNotCollected(lclDateString, m_notAskedReason);
        return;
    }

    const QString lclFilenameCsv = u"data_"_s + lclDateString + u".csv"_s;
    const QString lclFilenameTxtOld = u"log_"_s + lclDateString + u".txt"_s;
    DownloadFailure dataFailure;
    DownloadFailure logFailure;
    if (collectFile(lclDateString, u"data/"_s, lclFilenameCsv, settings, dataFailure) ||
        collectFile(lclDateString, u"message/"_s, lclFilenameTxtOld, settings, logFailure))
        return;

    // A device that is switched off would cost the connect limit twice for
    // every day left; one that answers, even with errors, is asked each day.
    if (dataFailure.deviceUnreachable && logFailure.deviceUnreachable)
        m_notAskedReason = u"device not asked again: "_s + logFailure.reason;
    m_observer.dayNotCollected(lclDateString, u"data file: "_s + dataFailure.reason +
                                                  u"; message log: "_s + logFailure.reason);
}

bool CollectionRun::collectFile(const QString &date, const QString &urlFolder,
                                const QString &fileName, const RunSettings &settings,
                                DownloadFailure &failure)
{
    if (!DownloadFile(settings.url + urlFolder + fileName, settings.downloadFolder + fileName,
                      TransferLimits{}, m_roots, &failure))
        return false;
    appendValueLine(date, LoadValue(settings.downloadFolder + fileName, m_formatSettings));
    return true;
}

void CollectionRun::appendValueLine(const QString &date, long double value)
{
    m_history.append(date + u';' + FloatToStrF(value, m_formatSettings));
    announceLinesFrom(m_history.lines().size() - 1);
}

void CollectionRun::announceLinesFrom(qsizetype first)
{
    const QStringList &lines = m_history.lines();
    for (qsizetype i = first; i < lines.size(); ++i)
        m_observer.lineAppended(lines[i]);
}

} // namespace vellmora
