#pragma once

#include "FormatSettings.h"
#include "TlsRoots.h"

#include <QString>

namespace vellmora {

class Clock;
class HistoryLock;
class ValueHistory;
struct DownloadFailure;

// The texts of the four settings as the run takes them.
struct RunSettings
{
    QString url;            // base URL of the device's log folder, ending in "/"
    QString dayCount;       // number of past days, as typed
    QString downloadFolder; // ending in a path separator
    QString historyFile;
};

// Hears of every change to the history during a run, on the run's thread and
// in order, so that a window can show the history as it grows. Must not throw.
class RunObserver
{
public:
    virtual ~RunObserver() = default;

    virtual void historyCleared() {}
    // A line loaded from the history file or a day's new value line.
    virtual void lineAppended(const QString &line) { Q_UNUSED(line); }
    // The run turns to the day with this date, the number-th of dayCount.
    virtual void dayStarted(qint32 number, qint32 dayCount, const QString &date)
    {
        Q_UNUSED(number);
        Q_UNUSED(dayCount);
        Q_UNUSED(date);
    }
    // The day got no line; reason says why, for each file that was asked for
    // ("data file: HTTP 404; message log: HTTP 404"). The next run tries again.
    virtual void dayNotCollected(const QString &date, const QString &reason)
    {
        Q_UNUSED(date);
        Q_UNUSED(reason);
    }
};

// One collection run: loads the history file into the history, walks the past
// days from the oldest to yesterday, downloads each missing day's data file
// (or, failing that, its message log) into the download folder, appends the
// day's value line and finally writes the history file back. Any failure ends
// the run as the exception that raised it; the history keeps what it got so
// far and the history file is written only at the very end.
//
// The whole run holds the history file's HistoryLock, so a second run on the
// same file fails at once (EHistoryInUse) and touches nothing. Once both files
// of a day failed without any connection to the device, the device is not
// asked again in this run: the days left count as not collected at once.
class CollectionRun
{
public:
    CollectionRun(ValueHistory &history, FormatSettings formatSettings, const Clock &clock,
                  RunObserver &observer);

    void run(const RunSettings &settings);
    // The same for a caller that holds the history's lock for longer than
    // the run, over what follows it.
    void runWhileHolding(const RunSettings &settings, const HistoryLock &lock);

    // For tests and benchmarks: https trusts only the certificates in this
    // PEM file instead of the system's roots.
    void trustOnly(const QString &pemFile);

private:
    void loadHistory(const QString &fileName);
    void collectDay(qint32 daysBack, qint32 dayCount, const RunSettings &settings);
    // Downloads one day file and appends its value line; false, with the
    // reason in failure, when the download failed.
    bool collectFile(const QString &date, const QString &urlFolder, const QString &fileName,
                     const RunSettings &settings, DownloadFailure &failure);
    void appendValueLine(const QString &date, long double value);
    void announceLinesFrom(qsizetype first);

    ValueHistory &m_history;
    FormatSettings m_formatSettings;
    const Clock &m_clock;
    RunObserver &m_observer;
    // Why the device is not asked again in this run; empty while it is.
    QString m_notAskedReason;
    QString m_trustedRootsFile; // empty: the system's roots
    TlsRoots m_roots;           // read afresh for each run
};

} // namespace vellmora
