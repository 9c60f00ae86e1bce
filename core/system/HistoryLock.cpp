/*
 * Both constructors derive a lock path from the history file and hand it to tryLock, which has
 * three outcomes: the lock is taken and kept in m_handle, no lock can be had and m_handle stays
 * kNone, or another holder is in the way. Only the last answers false and leads to EHistoryInUse.
 * The first constructor tries once, the other polls until its deadline. The destructor releases
 * whatever m_handle holds.
 */
#include "HistoryLock.h"

#include "Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <thread>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include "FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#endif

namespace vellmora {

namespace {

[[noreturn]] void throwInUse(const QString &historyFile)
{
    throw EHistoryInUse(QStringLiteral("The history file \"%1\" is in use by another run.")
                            .arg(QDir::toNativeSeparators(
                                QDir::cleanPath(QFileInfo(historyFile).absoluteFilePath()))));
}

} // namespace

QString HistoryLock::lockFilePath(const QString &historyFile, Scope scope)
{
    const QFileInfo file(historyFile);
    QString target = file.canonicalFilePath();
    if (target.isEmpty()) {
        // No file yet: its folder's links still count.
        const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
        // If /data links to /srv/gas, a missing /data/Values.csv gives /srv/gas/Values.csv, the
        // same target as once the file exists. With the folder missing too, the plain absolute
        // path has to do.
        target = (folder.isEmpty() ? file.absolutePath() : folder) + u'/' + file.fileName();
    }
    return QDir::toNativeSeparators(
        target + (scope == Scope::Publishing ? QStringLiteral(".published.lock")
                                             : QStringLiteral(".lock")));
}

HistoryLock::HistoryLock(const QString &historyFile)
{
    if (historyFile.trimmed().isEmpty())
        return;
    if (!tryLock(lockFilePath(historyFile)))
        throwInUse(historyFile);
}

HistoryLock::HistoryLock(const QString &historyFile, Scope scope, std::chrono::milliseconds wait)
{
    if (historyFile.trimmed().isEmpty())
        return;
    const QString path = lockFilePath(historyFile, scope);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // The try comes before the look at the clock, so a wait of zero still gets one attempt.
    while (!tryLock(path)) {
        if (std::chrono::steady_clock::now() >= deadline)
            throwInUse(historyFile);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool HistoryLock::tryLock(const QString &path)
{
#ifdef Q_OS_WIN
    const HANDLE file =
        CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return true;
    OVERLAPPED whole{};
    // The zeroed OVERLAPPED puts the locked range at offset 0, one byte long; the destructor must
    // unlock exactly that range.
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
        const DWORD error = GetLastError();
        CloseHandle(file);
        // Only a conflict with another holder answers false; other errors count as no lock to be
        // had.
        return error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING;
    }
    m_handle = reinterpret_cast<qintptr>(file);
#else
    FileDescriptor file(
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (file.get() < 0)
        return true;
    while (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        // A file system without locks: the run goes on as it did before.
        return errno != EWOULDBLOCK;
    }
    // Without release the local FileDescriptor would close the file on return and drop the lock.
    m_handle = file.release();
#endif
    return true;
}

HistoryLock::~HistoryLock()
{
    if (!isHeld())
        return;
#ifdef Q_OS_WIN
    const auto file = reinterpret_cast<HANDLE>(m_handle);
    OVERLAPPED whole{};
    UnlockFileEx(file, 0, 1, 0, &whole);
    CloseHandle(file);
#else
    // Closing the only descriptor releases the lock.
    ::close(static_cast<int>(m_handle));
#endif
}

} // namespace vellmora
