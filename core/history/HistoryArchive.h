#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

namespace vellmora {

class HistoryLock;

// What archiving does, or would do, to the two files.
struct ArchivePlan
{
    QStringList history; // the history file's lines after the move
    QStringList archive; // the archive file's lines after the move
    int firstYear = 0;   // the years whose lines move; 0 when none does
    int lastYear = 0;
    qsizetype movedLines = 0;
    int keptFromYear = 0; // the years from this one on stay in the history

    bool movesNothing() const { return movedLines == 0; }

    // Works out the move of every dated line of the years up to lastYear
    // from history to the end of archive, oldest first. Lines without a date
    // (the header, notes) stay. A move that was cut short after the archive
    // had been written (its newest lines are still in the history, word for
    // word) is finished. Raises EArchiveError, naming archiveFile, when the
    // archive holds days that are not older than the history's first day
    // otherwise: edited by hand, or another history's.
    static ArchivePlan of(const QStringList &history, const QStringList &archive, int lastYear,
                          const QString &archiveFile);
};

// The oldest whole years of a history file, moved into an archive file
// beside it ("history.archive.csv" for "history.csv") so that the history
// stays small enough for a run to load and extend, while everything that
// counts the gas reads both files as one (ReadWholeHistory).
class HistoryArchive
{
public:
    explicit HistoryArchive(QString historyFile);

    static QString archivePathOf(const QString &historyFile);

    // The newest year that may move on today: older than the runs' reach
    // (today minus reachDays days) and than the last two whole years.
    static int lastMovableYear(QDate today, qint32 reachDays);

    const QString &historyFile() const { return m_historyFile; }
    const QString &archiveFile() const { return m_archiveFile; }

    // What archive() would do now; writes nothing. Raises the line reader's
    // EInOutError when a file cannot be read, and EArchiveError.
    ArchivePlan plan(QDate today, qint32 reachDays) const;

    // Moves what plan() tells, holding the history's lock (EHistoryInUse
    // while a run holds it). The archive reaches the disk before the history
    // is replaced, each in one step, so a crash in between leaves the lines
    // in both files, which read as one history and which the next archiving
    // tidies up. A file that cannot be written raises EInOutError naming it,
    // and the history stays whole.
    ArchivePlan archive(QDate today, qint32 reachDays) const;
    // The same for a caller that holds the history's lock already, such as
    // a --collect that archives before it collects.
    ArchivePlan archive(QDate today, qint32 reachDays, const HistoryLock &held) const;

    // What plan moves, or, when done, moved, from where to where, for the
    // user; or that nothing moves and which years stay.
    QString describe(const ArchivePlan &plan, bool done) const;

    // Only tidies up after an archiving cut short, as archive() does first:
    // the lines that the archive holds already leave the history.
    ArchivePlan finishInterruptedMove() const;

private:
    ArchivePlan planFromFiles(int lastYear) const;
    ArchivePlan move(int lastYear, const HistoryLock *held) const;

    QString m_historyFile;
    QString m_archiveFile;
};

} // namespace vellmora
