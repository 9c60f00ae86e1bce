/*
 * Carries out text decoding, file opening and replacement, default paths, error texts and
 * termination signals, with the Windows or POSIX body chosen at compile time. Mixed text is tested
 * from strict to loose: ASCII, then UTF-8, then the ANSI decoder for what is left. The two writing
 * functions report raw system codes, while fileErrorCode turns errno values into Windows numbers.
 * Termination signals pass through a pipe whose write end is a shared variable:
 * watchTerminationSignals sets it up and returns the read end, which drainTerminationSignals
 * empties.
 */
#include "Platform.h"

#ifndef Q_OS_WIN
#include "FileDescriptor.h"
#endif

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QStringEncoder>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vellmora::platform {

namespace {

bool isAscii(QByteArrayView bytes)
{
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0xE9 is negative and would pass for ASCII without
        // the cast.
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// Returns true and sets out when bytes are valid UTF-8.
bool tryDecodeUtf8(QByteArrayView bytes, QString &out)
{
    // A byte-order mark is text like any other here.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    // Errors show only after decoding. Being stateless, the decoder also counts a sequence cut off
    // at the end as an error. The local text keeps out unchanged on failure.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    out = std::move(text);
    return true;
}

#ifndef Q_OS_WIN
// Windows-1252 differs from Latin-1 only in 0x80..0x9F; the five bytes that
// code page leaves undefined keep their Latin-1 control character, as Windows
// itself does when it converts them.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
#endif

} // namespace

// The ASCII shortcut also takes empty input, so the Windows branch never passes a length of 0,
// which MultiByteToWideChar rejects.
QString decodeAnsi(QByteArrayView bytes)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
#ifdef Q_OS_WIN
    const int size = static_cast<int>(bytes.size());
    // The first call only measures: in a multi-byte code page the text can have fewer UTF-16 units
    // than bytes.
    const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    QString text(length, Qt::Uninitialized);
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, reinterpret_cast<wchar_t *>(text.data()),
                        length);
    return text;
#else
    // One byte becomes exactly one UTF-16 unit here, so the loop fills the whole uninitialized
    // string.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char c : bytes) {
        // 0x80 takes table entry 0, the euro sign U+20AC; 0xE9 lies outside the table and becomes
        // U+00E9 directly.
        const auto byte = static_cast<unsigned char>(c);
        *out++ =
            (byte >= 0x80 && byte < 0xA0) ? QChar(kCp1252High[byte - 0x80]) : QChar(char16_t{byte});
    }
    return text;
#endif
}

QString decodeTextLine(QByteArrayView bytes)
{
#ifdef Q_OS_WIN
    return decodeAnsi(bytes);
#else
    return decodeUtf8OrAnsi(bytes);
#endif
}

// UTF-8 has to be tried first, because the Windows-1252 fallback accepts any byte and would never
// fail. The bytes C3 A9 read as one "é"; a lone E9 is invalid UTF-8 and goes to decodeAnsi.
QString decodeUtf8OrAnsi(QByteArrayView bytes)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    QString text;
    if (tryDecodeUtf8(bytes, text))
        return text;
    return decodeAnsi(bytes);
}

QString decodeSettingsText(QByteArrayView bytes)
{
#ifdef Q_OS_WIN
    return decodeAnsi(bytes);
#else
    // There is no ANSI fallback here: invalid bytes become replacement characters.
    return QString::fromUtf8(bytes);
#endif
}

// Has to use the same encoding as decodeSettingsText on each system, or saved settings would not
// read back.
QByteArray encodeSettingsText(QStringView text)
{
#ifdef Q_OS_WIN
    QStringEncoder encoder(QStringEncoder::System);
    return encoder.encode(text);
#else
    return text.toUtf8();
#endif
}

QChar pathSeparator()
{
#ifdef Q_OS_WIN
    return u'\\';
#else
    return u'/';
#endif
}

bool isPathDelimiter(QChar c)
{
#ifdef Q_OS_WIN
    // The colon counts so that a drive-relative path such as "C:name" splits after the drive.
    return c == u'\\' || c == u':';
#else
    return c == u'/';
#endif
}

std::FILE *openFileForReading(const QString &path)
{
#ifdef Q_OS_WIN
    return _wfopen(reinterpret_cast<const wchar_t *>(path.utf16()), L"rb");
#else
    return std::fopen(QFile::encodeName(path).constData(), "rb");
#endif
}

int fileErrorCode(int errnoValue, const QString &path)
{
    switch (errnoValue) {
    case ENOENT: {
        // Windows tells a missing file (2) from a missing folder (3).
        const QFileInfo info(path);
        // For "/data/a.csv" the answer is 2 if /data exists and 3 if it does not.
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
    // On Linux a folder can be opened for reading and fails with this code only at the first read.
    case EISDIR:
    case EROFS:
        return 5;
    default:
        return errnoValue;
    }
}

#ifndef Q_OS_WIN
namespace {

// Removes the temporary file unless the replacement went through.
class TemporaryFileGuard
{
public:
    explicit TemporaryFileGuard(QByteArray path) : m_path(std::move(path)) {}
    ~TemporaryFileGuard()
    {
        // An empty path means dismissed.
        if (!m_path.isEmpty())
            ::unlink(m_path.constData());
    }
    // A copy would still unlink the path after the other guard had been dismissed.
    TemporaryFileGuard(const TemporaryFileGuard &) = delete;
    TemporaryFileGuard &operator=(const TemporaryFileGuard &) = delete;

    void dismiss() noexcept { m_path.clear(); }

private:
    QByteArray m_path;
};

// Renaming onto a link would replace the link itself, so the caller needs the path of the file
// behind it. A path that is missing or no link comes back unchanged.
QByteArray resolveLink(const QByteArray &path)
{
    struct stat status
    {};
    if (::lstat(path.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
        return path;
    // realpath follows the whole chain of links and, given nullptr, allocates the result, which
    // has to be freed here. It fails when the final file does not exist.
    if (char *resolved = ::realpath(path.constData(), nullptr)) {
        QByteArray target(resolved);
        std::free(resolved);
        return target;
    }
    // A dangling link: write the file it names.
    const QString target = QFileInfo(QFile::decodeName(path)).symLinkTarget();
    return target.isEmpty() ? path : QFile::encodeName(target);
}

// write may take fewer bytes than asked: if 4 of 10 go out, the next round starts at byte 4 with 6
// left. On failure errno is left for the caller to return.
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

} // namespace
#endif

int replaceFileAtomically(const QString &path, QByteArrayView bytes)
{
#ifdef Q_OS_WIN
    const QString temporary =
        path + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16,
                                             QLatin1Char('0'));
    const auto *target = reinterpret_cast<const wchar_t *>(path.utf16());
    const auto *source = reinterpret_cast<const wchar_t *>(temporary.utf16());
    // A missing file yields INVALID_FILE_ATTRIBUTES, which has every bit set, so it must be ruled
    // out before the flags are tested or a new file would be refused as a folder.
    const DWORD attributes = GetFileAttributesW(target);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return ERROR_ACCESS_DENIED;
    HANDLE file =
        CreateFileW(source, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return static_cast<int>(GetLastError());
    DWORD written = 0;
    const bool ok =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == static_cast<DWORD>(bytes.size()) && FlushFileBuffers(file);
    // The code is fetched before CloseHandle, which could overwrite it.
    DWORD error = ok ? 0 : GetLastError();
    // The handle was opened without sharing, so the move would fail while it is still open.
    CloseHandle(file);
    if (ok && !MoveFileExW(source, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = GetLastError();
    if (error != 0)
        DeleteFileW(source);
    return static_cast<int>(error);
#else
    const QByteArray target = resolveLink(QFile::encodeName(path));

    struct stat status
    {};
    // This one status decides the refusals below and later supplies the permissions for the new
    // file.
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

    // "/a/b.csv" splits into "/a/" and "b.csv". Without a slash the index is -1, so the folder is
    // empty and mid(0) takes the whole name.
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash >= 0 ? target.left(slash + 1) : QByteArray();
    const QByteArray name = target.mid(slash + 1);
    QByteArray temporary;
    int fd = -1;
    // Only a name already taken leads to another try; other errors end the attempt at once. O_EXCL
    // ensures that an existing file is never opened.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = folder + '.' + name + '.' +
                    QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".tmp";
        // 0666 and the umask, as any new file gets.
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return errno;
    }
    if (fd < 0)
        return EEXIST;
    FileDescriptor file(fd);
    // Set up only after the open succeeded, so it removes nothing but a file created here. The
    // early returns below read errno before its destructor calls unlink.
    TemporaryFileGuard guard(temporary);

    // Keeps the old permissions, so a file with mode 0600 does not become readable to others
    // through the umask default. The mask drops the file-type bits; a failure here does not stop
    // the replacement.
    if (exists)
        ::fchmod(file.get(), status.st_mode & 07777);
    if (!writeAll(file.get(), bytes) || ::fsync(file.get()) != 0)
        return errno;
    // Some file systems, NFS among them, report a failed write only on close, so this is checked
    // before the old file is given up.
    if (::close(file.release()) != 0)
        return errno;
    if (::rename(temporary.constData(), target.constData()) != 0)
        return errno;
    guard.dismiss();

    // Make the rename itself durable.
    const FileDescriptor directory(
        ::open(folder.isEmpty() ? "." : folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The new file is already in place, so a failure here is not reported.
    if (directory.get() >= 0)
        ::fsync(directory.get());
    return 0;
#endif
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
    // Ownership moves from the handle to the descriptor and then to the stream, so each failure
    // below closes only the current owner.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd == -1) {
        errorCode = ERROR_TOO_MANY_OPEN_FILES;
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE *file = _fdopen(fd, "r+b");
    if (!file) {
        errorCode = ERROR_TOO_MANY_OPEN_FILES;
        _close(fd);
    }
    return file;
#else
    // O_TRUNC is left out because it would empty the file before the lock is held.
    FileDescriptor file(
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
    if (file.get() < 0) {
        errorCode = errno;
        return nullptr;
    }
    // Lock before emptying, so that a file another download is writing keeps
    // its bytes. The lock goes with the last close.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        // EBUSY gives a clearer message than the "try again" text of EWOULDBLOCK.
        errorCode = errno == EWOULDBLOCK ? EBUSY : errno;
        return nullptr;
    }
    struct stat status
    {};
    // Asks the open descriptor rather than the path, so the file checked is the one locked.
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
    // The stream now owns the descriptor; closing it also drops the lock.
    file.release();
    return stream;
#endif
}

bool tlsRootsFromSystemStore()
{
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

QString executableFolder()
{
    // applicationDirPath() resolves links on Linux (it reads /proc/self/exe).
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + pathSeparator();
}

QString defaultDownloadFolder()
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\Temp\\Gas\\");
#else
    return QDir::homePath() + QStringLiteral("/Gas/");
#endif
}

QString defaultHistoryFile()
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\Temp\\Gas\\Values.csv");
#else
    return QDir::homePath() + QStringLiteral("/Gas/Values.csv");
#endif
}

QString systemErrorText(int errorCode)
{
#ifdef Q_OS_WIN
    wchar_t *buffer = nullptr;
    // Inserts are ignored because no arguments are passed for placeholders such as %1. On failure
    // the length is 0 and the text stays empty.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(errorCode), 0, reinterpret_cast<wchar_t *>(&buffer), 0,
        nullptr);
    QString text = QString::fromWCharArray(buffer, static_cast<qsizetype>(length));
    LocalFree(buffer);
#else
    // The GNU strerror_r: thread-safe, answers a pointer to the text.
    char buffer[256];
    // The returned pointer must be used, since this variant may answer a constant string and leave
    // buffer untouched.
    QString text = QString::fromLocal8Bit(strerror_r(errorCode, buffer, sizeof buffer));
#endif
    // Windows ends its messages like "Access is denied." plus a line break, hence the loop over
    // mixed characters.
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\r' ||
                               text.back() == u'\n' || text.back() == u'.'))
        text.chop(1);
    return text;
}

#ifndef Q_OS_WIN
namespace {

// Written by the signal handler. The pipe is never closed: the handler may
// run until the very end of the process, and a closed descriptor's number
// could by then belong to some other file.
volatile std::sig_atomic_t terminationWriteEnd = -1;

// May interrupt any code, so it keeps to write, which is async-signal-safe, and restores errno for
// the code it interrupted.
extern "C" void onTerminationSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a pending request, so a failure loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(terminationWriteEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace
#endif

int watchTerminationSignals()
{
#ifdef Q_OS_WIN
    return -1;
#else
    int ends[2];
    // Non-blocking at both ends: the handler must not hang on a full pipe, and draining must stop
    // at an empty one.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    // Set before the handlers are installed, or an early signal would be written to descriptor -1
    // and lost.
    terminationWriteEnd = ends[1];

    struct sigaction action
    {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted resume after the signal instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    return ends[0];
#endif
}

void drainTerminationSignals([[maybe_unused]] int readEnd)
{
#ifndef Q_OS_WIN
    char bytes[64];
    // Ends when the empty pipe makes read return -1, so several signals collapse into one request.
    while (::read(readEnd, bytes, sizeof bytes) > 0) {
    }
#endif
}

} // namespace vellmora::platform
