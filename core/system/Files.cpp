#include "Files.h"

#ifndef Q_OS_WIN
#include "FileDescriptor.h"
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vellmora::platform {

namespace {

#ifdef Q_OS_WIN
// Hands a handle over to a C stream of that mode; closes it on failure.
std::FILE *streamOfHandle(HANDLE handle, int flags, const char *mode, int &errorCode)
{
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd == -1) {
        errorCode = ERROR_TOO_MANY_OPEN_FILES;
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE *file = _fdopen(fd, mode);
    if (!file) {
        errorCode = ERROR_TOO_MANY_OPEN_FILES;
        _close(fd);
    }
    return file;
}
#endif

// Windows' codes that the line reader reports other than by their number.
constexpr unsigned long kErrorPathNotFound = 3;
constexpr unsigned long kErrorReadFault = 30;
constexpr unsigned long kErrorFilenameExcedRange = 206;

} // namespace

std::FILE *openFileForReading(const QString &path, int &errorCode)
{
#ifdef Q_OS_WIN
    HANDLE handle =
        CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_READ,
                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errorCode = windowsFileErrorCode(GetLastError());
        return nullptr;
    }
    return streamOfHandle(handle, _O_RDONLY, "rb", errorCode);
#else
    // No lock here: other programs do not ask for one before they write.
    std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!file)
        errorCode = fileErrorCode(errno, path);
    return file;
#endif
}

std::size_t readFromFile(std::FILE *file, char *buffer, std::size_t size, const QString &path,
                         int &errorCode)
{
    errorCode = 0;
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    // The C library keeps Windows' own code of the failed read beside errno.
    // _doserrno, not _set_doserrno: msvcrt.dll, which MinGW links, lacks that.
    _doserrno = 0;
    const std::size_t count = std::fread(buffer, 1, size, file);
    if (count == 0 && std::ferror(file)) {
        const unsigned long code = _doserrno;
        errorCode = windowsFileErrorCode(code != 0 ? code : kErrorReadFault);
    }
#else
    errno = 0;
    const std::size_t count = std::fread(buffer, 1, size, file);
    if (count == 0 && std::ferror(file))
        errorCode = fileErrorCode(errno != 0 ? errno : EIO, path);
#endif
    return count;
}

int fileErrorCode(int errnoValue, const QString &path)
{
    switch (errnoValue) {
    case ENOENT: {
        // Windows tells a missing file (2) from a missing folder (3).
        const QFileInfo info(path);
        return info.dir().exists() ? 2 : 3;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL:
        return 3;
    case EMFILE:
    case ENFILE:
        return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return 5;
    case EIO:
        // Its number (5 on Linux) would read as access denied.
        return static_cast<int>(kErrorReadFault);
    default:
        return errnoValue;
    }
}

int windowsFileErrorCode(unsigned long windowsCode)
{
    if (windowsCode == kErrorFilenameExcedRange)
        return static_cast<int>(kErrorPathNotFound);
    return static_cast<int>(windowsCode);
}

std::FILE *createFileExclusive(const QString &path, int &errorCode)
{
#ifdef Q_OS_WIN
    HANDLE handle =
        CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                    0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errorCode = static_cast<int>(GetLastError());
        return nullptr;
    }
    return streamOfHandle(handle, 0, "r+b", errorCode);
#else
    FileDescriptor file(
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
    if (file.get() < 0) {
        errorCode = errno;
        return nullptr;
    }
    // Lock before emptying, so that a file another download is writing keeps
    // its bytes. The lock goes with the last close.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        errorCode = errno == EWOULDBLOCK ? EBUSY : errno;
        return nullptr;
    }
    struct stat status
    {};
    if (::fstat(file.get(), &status) != 0) {
        errorCode = errno;
        return nullptr;
    }
    // Windows refuses a read-only file to an administrator too.
    if (S_ISREG(status.st_mode) && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        errorCode = EACCES;
        return nullptr;
    }
    // Only a file with bytes is emptied: on ext4 a truncation to zero also
    // makes the close start writing the file out at once.
    if (status.st_size > 0 && ::ftruncate(file.get(), 0) != 0) {
        errorCode = errno;
        return nullptr;
    }
    std::FILE *stream = ::fdopen(file.get(), "r+b");
    if (!stream) {
        errorCode = errno;
        return nullptr;
    }
    file.release();
    return stream;
#endif
}

QString systemErrorText(int errorCode)
{
#ifdef Q_OS_WIN
    wchar_t *buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(errorCode), 0, reinterpret_cast<wchar_t *>(&buffer), 0,
        nullptr);
    QString text = QString::fromWCharArray(buffer, static_cast<qsizetype>(length));
    LocalFree(buffer);
#else
    // The GNU strerror_r: thread-safe, answers a pointer to the text.
    char buffer[256];
    QString text = QString::fromLocal8Bit(strerror_r(errorCode, buffer, sizeof buffer));
#endif
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\r' ||
                               text.back() == u'\n' || text.back() == u'.'))
        text.chop(1);
    return text;
}

} // namespace vellmora::platform
