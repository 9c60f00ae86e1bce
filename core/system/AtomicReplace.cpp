#include "AtomicReplace.h"

#ifndef Q_OS_WIN
#include "FileDescriptor.h"
#endif

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <utility>

#ifdef Q_OS_WIN
#include "SystemPaths.h"

#include <QDir>
#include <windows.h>
#else
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vellmora::platform {

namespace {

constexpr int kNameAttempts = 100;

// Short, so that it fits wherever the target's own name fits.
QString temporaryName()
{
    return QStringLiteral(".vellmora-%1.tmp")
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

#ifdef Q_OS_WIN
// Windows refuses to replace a file that someone holds open without delete
// sharing, as Qt's own reads do: the window's threads, a scheduled run reading
// the settings, a virus scanner. They let go within moments, so the move is
// tried again for a while before its error counts.
constexpr int kMoveAttempts = 40;
constexpr DWORD kMoveRetryMs = 50;

DWORD moveOver(const wchar_t *source, const wchar_t *target)
{
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(source, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return 0;
        const DWORD error = GetLastError();
        const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
                          error == ERROR_LOCK_VIOLATION;
        if (!held || attempt == kMoveAttempts)
            return error;
        Sleep(kMoveRetryMs);
    }
}
#else
// Removes the temporary file unless the replacement went through.
class TemporaryFileGuard
{
public:
    TemporaryFileGuard(int folder, QByteArray name) : m_folder(folder), m_name(std::move(name)) {}
    ~TemporaryFileGuard()
    {
        if (!m_name.isEmpty())
            ::unlinkat(m_folder, m_name.constData(), 0);
    }
    TemporaryFileGuard(const TemporaryFileGuard &) = delete;
    TemporaryFileGuard &operator=(const TemporaryFileGuard &) = delete;

    void dismiss() noexcept { m_name.clear(); }

private:
    int m_folder;
    QByteArray m_name;
};

QByteArray resolveLink(const QByteArray &path)
{
    struct stat status
    {};
    if (::lstat(path.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
        return path;
    if (char *resolved = ::realpath(path.constData(), nullptr)) {
        QByteArray target(resolved);
        std::free(resolved);
        return target;
    }
    // A dangling link: write the file it names.
    const QString target = QFileInfo(QFile::decodeName(path)).symLinkTarget();
    return target.isEmpty() ? path : QFile::encodeName(target);
}

// A folder that may be written but not listed still takes a new file.
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH;
#else
constexpr int kFolderFlags = O_RDONLY;
#endif

bool writeAll(int fd, QByteArrayView bytes)
{
    const char *data = bytes.data();
    auto left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

#endif

} // namespace

int replaceFileAtomically(const QString &path, QByteArrayView bytes)
{
#ifdef Q_OS_WIN
    // The long form of both paths: the temporary one may pass 259 characters
    // where the target's does not.
    const QString targetPath =
        extendedLengthPath(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QString folder = targetPath.left(targetPath.lastIndexOf(u'\\') + 1);
    const auto *target = reinterpret_cast<const wchar_t *>(targetPath.utf16());
    const DWORD attributes = GetFileAttributesW(target);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return ERROR_ACCESS_DENIED;
    QString temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; file == INVALID_HANDLE_VALUE && attempt < kNameAttempts; ++attempt) {
        temporary = folder + temporaryName();
        file = CreateFileW(reinterpret_cast<const wchar_t *>(temporary.utf16()), GENERIC_WRITE, 0,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            return static_cast<int>(GetLastError());
    }
    if (file == INVALID_HANDLE_VALUE)
        return ERROR_FILE_EXISTS;
    const auto *source = reinterpret_cast<const wchar_t *>(temporary.utf16());
    DWORD written = 0;
    const bool ok =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == static_cast<DWORD>(bytes.size()) && FlushFileBuffers(file);
    DWORD error = ok ? 0 : GetLastError();
    CloseHandle(file);
    if (ok)
        error = moveOver(source, target);
    if (error != 0)
        DeleteFileW(source);
    return static_cast<int>(error);
#else
    const QByteArray target = resolveLink(QFile::encodeName(path));

    struct stat status
    {};
    const bool exists = ::stat(target.constData(), &status) == 0;
    if (exists) {
        if (S_ISDIR(status.st_mode))
            return EISDIR;
        // Renaming over a file needs no write permission on it; refuse like
        // Windows does. The mode check holds for root as well.
        if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return EACCES;
        if (::access(target.constData(), W_OK) != 0)
            return errno;
    }

    // The temporary file is made and renamed relative to the folder, so that
    // only its short name counts against the limits, never a longer path.
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray name = target.mid(slash + 1);
    const FileDescriptor folder(::open(slash >= 0 ? target.left(slash + 1).constData() : ".",
                                       kFolderFlags | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return errno;
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < kNameAttempts; ++attempt) {
        temporary = QFile::encodeName(temporaryName());
        // 0666 and the umask, as any new file gets.
        fd = ::openat(folder.get(), temporary.constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return errno;
    }
    if (fd < 0)
        return EEXIST;
    FileDescriptor file(fd);
    TemporaryFileGuard guard(folder.get(), temporary);

    if (exists)
        ::fchmod(file.get(), status.st_mode & 07777);
    if (!writeAll(file.get(), bytes) || ::fsync(file.get()) != 0)
        return errno;
    if (::close(file.release()) != 0)
        return errno;
    if (::renameat(folder.get(), temporary.constData(), folder.get(), name.constData()) != 0)
        return errno;
    guard.dismiss();

    // Make the rename itself durable.
    const FileDescriptor syncable(
        ::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (syncable.get() >= 0)
        ::fsync(syncable.get());
    return 0;
#endif
}

} // namespace vellmora::platform
