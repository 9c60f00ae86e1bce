#include "LineReader.h"

#include "Exceptions.h"
#include "Files.h"
#include "TextEncoding.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vellmora {

namespace {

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

namespace {

FileHandle openForReading(const QString &path)
{
    if (path.size() > kMaxPathLength)
        raiseInOutError(3, path);
    int errorCode = 0;
    FileHandle file(platform::openFileForReading(path, errorCode));
    if (!file)
        raiseInOutError(errorCode, path);
    return file;
}

} // namespace

LineReader::LineReader(const QString &path) : LineReader(openForReading(path), path) {}

LineReader::LineReader(FileHandle file, const QString &path, std::size_t blockSize)
    : m_path(path), m_file(std::move(file)), m_capacity(std::max<std::size_t>(blockSize, 1)),
      m_buffer(std::make_unique_for_overwrite<char[]>(m_capacity))
{
    // We read in large blocks ourselves; a second buffer would only copy.
    std::setvbuf(m_file.get(), nullptr, _IONBF, 0);
}

std::size_t LineReader::findCtrlZ(std::size_t from) const
{
    const void *found = std::memchr(m_buffer.get() + from, kCtrlZ, m_end - from);
    return found ? static_cast<std::size_t>(static_cast<const char *>(found) - m_buffer.get())
                 : kNone;
}

bool LineReader::fill()
{
    if (m_eof)
        return false;
    if (m_begin > 0) {
        // Keep the unfinished line at the front of the buffer.
        std::memmove(m_buffer.get(), m_buffer.get() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        if (m_ctrlZ != kNone)
            m_ctrlZ -= m_begin;
        m_begin = 0;
    }
    if (m_end == m_capacity) { // a line longer than the buffer
        auto larger = std::make_unique_for_overwrite<char[]>(m_capacity * 2);
        std::memcpy(larger.get(), m_buffer.get(), m_end);
        m_buffer = std::move(larger);
        m_capacity *= 2;
    }
    int errorCode = 0;
    const std::size_t count = platform::readFromFile(m_file.get(), m_buffer.get() + m_end,
                                                     m_capacity - m_end, m_path, errorCode);
    if (count == 0) {
        if (errorCode != 0)
            raiseInOutError(errorCode, m_path);
        m_eof = true;
        return false;
    }
    const std::size_t start = m_end;
    m_end += count;
    if (m_ctrlZ == kNone)
        m_ctrlZ = findCtrlZ(start);
    return true;
}

bool LineReader::readRawLine(QByteArrayView &line)
{
    if (m_done)
        return false;
    if (m_begin == m_end && !fill()) {
        m_done = true;
        return false;
    }
    if (m_atLineStart && m_buffer[m_begin] == kCtrlZ) {
        m_done = true;
        return false;
    }

    // The line ends at the next LF or at a Ctrl-Z before it; Ctrl-Z is rare,
    // so its place is kept per block instead of being looked for per line.
    std::size_t scanned = 0; // bytes of the line already known to hold no LF
    std::size_t end = kNone;
    for (;;) {
        const std::size_t limit = m_ctrlZ != kNone ? m_ctrlZ : m_end;
        const char *start = m_buffer.get() + m_begin + scanned;
        if (const void *lf = std::memchr(start, '\n', limit - m_begin - scanned)) {
            end = static_cast<std::size_t>(static_cast<const char *>(lf) - m_buffer.get());
            break;
        }
        if (m_ctrlZ != kNone) {
            end = m_ctrlZ;
            break;
        }
        scanned = m_end - m_begin;
        if (!fill())
            break; // the last line has no line end
    }

    const char *first = m_buffer.get() + m_begin;
    std::size_t length;
    if (end != kNone) {
        length = end - m_begin;
        m_atLineStart = m_buffer[end] == '\n';
        m_begin = end + 1;
        if (end == m_ctrlZ)
            m_ctrlZ = findCtrlZ(m_begin);
    } else {
        length = m_end - m_begin;
        m_atLineStart = false;
        m_begin = m_end;
    }

    // Every CR goes: it is part of CR LF or a lone CR, which is dropped. The
    // usual CR LF costs only a shorter view.
    while (length > 0 && first[length - 1] == '\r')
        --length;
    if (std::memchr(first, '\r', length) == nullptr) {
        line = QByteArrayView(first, static_cast<qsizetype>(length));
        return true;
    }
    m_line.resize(length);
    const auto copyEnd = std::remove_copy(first, first + length, m_line.data(), '\r');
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
