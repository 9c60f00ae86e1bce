/*
 * Reads a file line by line through one block buffer that grows only for a line that does not fit.
 * The unread bytes lie between m_begin and m_end; readRawLine looks for a line's end there and
 * calls fill for more when it finds none. LF ends a line, and so does Ctrl-Z, which at the start
 * of a line ends the whole text. readLine adds the decoding, and failures to open or read leave as
 * EInOutError.
 */
#include "LineReader.h"

#include "Exceptions.h"
#include "Platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vellmora {

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
constexpr qsizetype kMaxPathLength = 259;
constexpr char kCtrlZ = 26;

} // namespace

void raiseInOutError(int errorCode, const QString &path)
{
    switch (errorCode) {
    case 2:
        throw EInOutError(QStringLiteral("The specified file was not found"), errorCode);
    case 3:
        throw EInOutError(QStringLiteral("Invalid file name - %1").arg(path), errorCode);
    case 4:
        throw EInOutError(QStringLiteral("Too many open files"), errorCode);
    case 5:
        throw EInOutError(QStringLiteral("File access denied"), errorCode);
    default:
        throw EInOutError(QStringLiteral("I/O error %1").arg(errorCode), errorCode);
    }
}

LineReader::LineReader(const QString &path) : m_path(path), m_buffer(kBlockSize)
{
    if (path.size() > kMaxPathLength)
        raiseInOutError(3, path);
    m_file = FileHandle(platform::openFileForReading(path));
    if (!m_file)
        raiseInOutError(platform::fileErrorCode(errno, path), path);
    // We read in large blocks ourselves; a second buffer would only copy.
    std::setvbuf(m_file.get(), nullptr, _IONBF, 0);
}

void LineReader::raiseReadError(int errnoValue) const
{
    raiseInOutError(platform::fileErrorCode(errnoValue, m_path), m_path);
}

// Moves the unread bytes to the front even when it then answers false at the end of the file, so
// pointers into the buffer are stale after each call; only offsets from m_begin still hold.
bool LineReader::fill()
{
    if (m_eof)
        return false;
    if (m_begin > 0) {
        // Keep the unfinished line at the front of the buffer.
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    if (m_end == m_buffer.size())
        m_buffer.resize(m_buffer.size() * 2); // a line longer than the buffer
    // Cleared first, so that an old error code is not taken for this read's; a failure that sets
    // none is reported as EIO.
    errno = 0;
    const std::size_t count =
        std::fread(m_buffer.data() + m_end, 1, m_buffer.size() - m_end, m_file.get());
    if (count == 0) {
        if (std::ferror(m_file.get()))
            raiseReadError(errno != 0 ? errno : EIO);
        m_eof = true;
        return false;
    }
    m_end += count;
    return true;
}

bool LineReader::readRawLine(QByteArrayView &line)
{
    if (m_done)
        return false;
    // A file that ends in LF gives no extra empty line: "a\n" is one line.
    if (m_begin == m_end && !fill()) {
        m_done = true;
        return false;
    }
    if (m_atLineStart && m_buffer[m_begin] == kCtrlZ) {
        m_done = true;
        return false;
    }

    std::size_t scanned = 0; // bytes of the line already known to hold no end
    const char *lineEnd = nullptr;
    for (;;) {
        // Taken anew in each pass, because fill may have moved or reallocated the buffer. scanned
        // counts from the line's start and so stays right.
        const char *first = m_buffer.data() + m_begin;
        const char *start = first + scanned;
        const auto available = static_cast<std::size_t>(m_end - m_begin - scanned);
        lineEnd = static_cast<const char *>(std::memchr(start, '\n', available));
        const std::size_t span = lineEnd ? static_cast<std::size_t>(lineEnd - start) : available;
        if (const void *ctrlZ = std::memchr(start, kCtrlZ, span)) {
            lineEnd = static_cast<const char *>(ctrlZ);
            break;
        }
        if (lineEnd || !fill())
            break;
        scanned += span;
    }

    const char *first = m_buffer.data() + m_begin;
    const char *last = lineEnd ? lineEnd : m_buffer.data() + m_end;
    if (lineEnd) {
        // After a Ctrl-Z within a line this is false, so the text behind it is read on as a
        // further line: "ab", Ctrl-Z, "cd" gives "ab" and then "cd".
        m_atLineStart = *lineEnd == '\n';
        m_begin = static_cast<std::size_t>(lineEnd + 1 - m_buffer.data());
    } else {
        m_atLineStart = false;
        m_begin = m_end;
    }

    const auto length = static_cast<std::size_t>(last - first);
    // Without a CR the answer is a view straight into the buffer, otherwise one into m_line. The
    // next call may overwrite either, so a caller that keeps a line must copy it.
    if (std::memchr(first, '\r', length) == nullptr) {
        line = QByteArrayView(first, static_cast<qsizetype>(length));
        return true;
    }
    // Every CR goes: it is either part of CR LF or a lone CR, which is dropped.
    m_line.resize(length);
    const auto copyEnd = std::remove_copy(first, last, m_line.data(), '\r');
    line = QByteArrayView(m_line.data(), copyEnd - m_line.data());
    return true;
}

bool LineReader::readLine(QString &line)
{
    QByteArrayView raw;
    if (!readRawLine(raw))
        return false;
    line = platform::decodeTextLine(raw);
    return true;
}

} // namespace vellmora
