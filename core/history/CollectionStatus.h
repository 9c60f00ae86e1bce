#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

namespace vellmora {

// How the last `--collect` on a history ended, kept in a small file beside
// the history so that the window can tell whether the daily job works and an
// hourly job can tell whether today's collection is done. It also carries
// what the runs before it left: since when the runs fail, and which trouble
// the desktop was last told of.
struct CollectionStatus
{
    // The exit code of a run that collected and saved the history, but whose
    // publishing did not reach every target.
    static constexpr int kNotPublished = 3;

    QDateTime time; // when the run ended, local time
    int exitCode = 0;
    int daysAdded = 0;
    QString message; // the failure's message; empty after a success

    // Carried from run to run. A file of an older Vellmora, without them,
    // reads as if its run had been the first.
    QDateTime lastSuccess{};     // the newest run that collected; invalid before one did
    int failedRuns = 0;          // runs that failed in a row, this one included
    int failedPublishings = 0;   // publishings that failed in a row, this one's included
    QString publishingMessage{}; // the newest failed publishing's message

    // The newest day this run did not collect, and why ("data file: HTTP 404;
    // message log: HTTP 404", "device not asked again: ..."); none when every
    // day it looked at was there.
    QDate notCollectedDay{};
    QString notCollectedReason{};

    // The trouble the desktop was last told of; empty when it was told of
    // none, or that all was well again.
    QString notified{};
    // The desktop's id of the last notice shown, so that the next one takes
    // its place instead of leaving a stale trouble on screen; 0: none.
    quint32 notificationId = 0;

    bool succeeded() const { return exitCode == 0; }
    // The run collected and saved the history, whether or not it published.
    bool collected() const { return exitCode == 0 || exitCode == kNotPublished; }

    // The status of a run that ended at time, carrying on what previous, the
    // run before, counted.
    static CollectionStatus following(const std::optional<CollectionStatus> &previous,
                                      const QDateTime &time, int exitCode, int daysAdded,
                                      const QString &message);

    // A publishing that reached every target, whoever ran it: the failures in
    // a row end. False when there were none, and nothing changed.
    bool publishingSucceeded();

    // "history.csv.last-run" beside "history.csv".
    static QString pathFor(const QString &historyFile);

    // Writes the status file in one atomic step, as "Key=value" lines in
    // UTF-8. Raises EInOutError when it cannot be written.
    void write(const QString &path) const;

    // The status file's content; nothing when it is missing, unreadable or
    // not one that write() made.
    static std::optional<CollectionStatus> read(const QString &path);

    // "Last background collection: 2026-12-17 07:00, 1 day added", or the
    // failure's message in place of the days.
    QString description() const;
};

} // namespace vellmora
