/*
 * Steps through a response head as a small state machine: a status line, then headers up to the
 * empty line, then complete. The head of a 100 leads back to the status line, and each new status
 * line clears what the previous head left in the flags. Refusal happens at the status line, before
 * any header is looked at.
 */
#include "ResponseHead.h"

#include <QByteArray>
#include <QList>
#include <charconv>

namespace vellmora {

namespace {

QByteArrayView withoutLineEnd(QByteArrayView line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// The second blank-separated word, cut at its first ".", as a decimal number.
int statusCodeOf(QByteArrayView statusLine)
{
    // "HTTP/1.1 404.13 Not Found" gives the word "404.13" and then 404. Two blanks in a row make
    // the word empty, which counts as no number.
    const qsizetype first = statusLine.indexOf(' ');
    if (first < 0)
        return -1;
    QByteArrayView word = statusLine.sliced(first + 1);
    if (const qsizetype blank = word.indexOf(' '); blank >= 0)
        word.truncate(blank);
    if (const qsizetype dot = word.indexOf('.'); dot >= 0)
        word.truncate(dot);
    if (word.isEmpty())
        return -1;
    for (const char c : word) {
        if (c < '0' || c > '9')
            return -1;
    }
    int code = -1;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), code);
    return error == std::errc() && end == word.data() + word.size() ? code : -1;
}

} // namespace

bool ResponseHead::addLine(QByteArrayView line)
{
    // Measured before the line end is removed, so a carriage return counts towards the limit.
    const qsizetype beforeLineFeed = line.endsWith('\n') ? line.size() - 1 : line.size();
    if (beforeLineFeed > kMaxLineLength)
        return false;
    line = withoutLineEnd(line);

    switch (m_state) {
    case State::StatusLine:
        return readStatusLine(line);
    case State::Headers:
        if (!line.isEmpty())
            readHeader(line);
        else if (m_statusCode == 100)
            m_state = State::StatusLine;
        else
            m_state = State::Complete;
        return true;
    case State::Complete:
        // Further lines, such as trailers, change nothing.
        return true;
    }
    return false;
}

bool ResponseHead::readStatusLine(QByteArrayView line)
{
    m_statusCode = statusCodeOf(line);
    m_chunked = false;
    m_contentLength = false;
    m_state = State::Headers;
    const bool accepted = m_statusCode == 100 || (m_statusCode >= 200 && m_statusCode <= 299);
    // A status line without a readable number is -1 and does not count as a refused status; 404
    // does.
    m_refusedStatus = !accepted && m_statusCode >= 0;
    return accepted;
}

void ResponseHead::readHeader(QByteArrayView line)
{
    const qsizetype colon = line.indexOf(':');
    if (colon < 0)
        return;
    const QByteArrayView name = line.first(colon).trimmed();
    const QByteArrayView value = line.sliced(colon + 1).trimmed();
    // Only the header's presence is noted; its value is not checked here.
    if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
        m_contentLength = true;
    } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
        // The header may list several codings, as in "gzip, chunked".
        for (const QByteArray &coding : value.toByteArray().split(',')) {
            if (coding.trimmed().compare("chunked", Qt::CaseInsensitive) == 0)
                m_chunked = true;
        }
    }
}

} // namespace vellmora
