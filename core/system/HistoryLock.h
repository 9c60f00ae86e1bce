#pragma once

#include <QString>
#include <QtGlobal>
#include <chrono>

namespace vellmora {

// One collection run at a time per history file: a run reads the file,
// extends it and replaces it, so a second run in between would lose the
// first one's lines. The lock is an exclusive lock on a small file beside the
// history file, named like it with ".lock" appended ("Values.csv.lock"),
// held from construction to destruction; flock on Linux, LockFileEx on
// Windows. The system releases it when the process ends in whatever way, so
// a killed run never blocks the next one. The lock file itself stays.
//
// Publishing has a lock of its own on the same terms (".published.lock"): the
// record of what the databases got and the publishing counts of the status
// file are read, changed and written by `--collect`, `--publish` and the
// window alike, and a window's run must not wait for its own publishing.
class HistoryLock
{
public:
    enum class Scope
    {
        Collection,
        Publishing,
    };

    // Raises EHistoryInUse "The history file "%s" is in use by another run."
    // with the history file's absolute path while the lock is held elsewhere,
    // in this process or another. When no lock file can be made (the path is
    // empty or its folder missing or read-only), holds nothing and raises
    // nothing: such a history file cannot be written either, and the run
    // fails where it always did.
    explicit HistoryLock(const QString &historyFile);
    // The same, waiting up to wait while another holds it.
    HistoryLock(const QString &historyFile, Scope scope, std::chrono::milliseconds wait);
    ~HistoryLock();

    HistoryLock(const HistoryLock &) = delete;
    HistoryLock &operator=(const HistoryLock &) = delete;

    bool isHeld() const noexcept { return m_handle != kNone; }

    // Where the lock for historyFile lies: beside the file that the history
    // file's links lead to, so that every path to one file takes one lock.
    static QString lockFilePath(const QString &historyFile, Scope scope = Scope::Collection);

private:
    // False while another holds it; true also where no lock can be had at all.
    bool tryLock(const QString &path);

    static constexpr qintptr kNone = -1;
    qintptr m_handle = kNone; // a file descriptor, or a Windows HANDLE
};

} // namespace vellmora
