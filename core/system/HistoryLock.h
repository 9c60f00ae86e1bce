#pragma once

#include <QString>
#include <QtGlobal>

namespace vellmora {

// One collection run at a time per history file: a run reads the file,
// extends it and replaces it, so a second run in between would lose the
// first one's lines. The lock is an exclusive lock on a small file beside the
// history file, named like it with ".lock" appended ("Values.csv.lock"),
// held from construction to destruction; flock on Linux, LockFileEx on
// Windows. The system releases it when the process ends in whatever way, so
// a killed run never blocks the next one. The lock file itself stays.
class HistoryLock
{
public:
    // Raises EHistoryInUse "The history file "%s" is in use by another run."
    // with the history file's absolute path while the lock is held elsewhere,
    // in this process or another. When no lock file can be made (the path is
    // empty or its folder missing or read-only), holds nothing and raises
    // nothing: such a history file cannot be written either, and the run
    // fails where it always did.
    explicit HistoryLock(const QString &historyFile);
    ~HistoryLock();

    HistoryLock(const HistoryLock &) = delete;
    HistoryLock &operator=(const HistoryLock &) = delete;

    bool isHeld() const noexcept { return m_handle != kNone; }

    // Where the lock for historyFile lies: beside the file that the history
    // file's links lead to, so that every path to one file takes one lock.
    static QString lockFilePath(const QString &historyFile);

private:
    static constexpr qintptr kNone = -1;
    qintptr m_handle = kNone; // a file descriptor, or a Windows HANDLE
};

} // namespace vellmora
