#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace vellmora {

// How the last `--collect` on a history ended, kept in a small file beside
// the history so that the window can tell whether the daily job works and an
// hourly job can tell whether today's collection is done.
struct CollectionStatus
{
    QDateTime time; // when the run ended, local time
    int exitCode = 0;
    int daysAdded = 0;
    QString message; // the failure's message; empty after a success

    bool succeeded() const { return exitCode == 0; }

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
