/*
 * Strips the chunk framing from a body with a state machine that copes with any split of the
 * input. feed passes chunk bytes straight to the sink and gathers framing lines in m_line through
 * takeLine; each finished line goes to endLine, which picks the next state. State, line and bytes
 * left carry over between calls, so one decoder serves one body.
 */
#include "ChunkedDecoder.h"

#include "BodySink.h"

#include <algorithm>

namespace vellmora {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The size from a size line without its line feed; -1 when there is none.
qint64 chunkSize(QByteArrayView line)
{
    if (const qsizetype semicolon = line.indexOf(';'); semicolon >= 0)
        line.truncate(semicolon);
    line = line.trimmed();
    // Fifteen digits keep the sum far from overflowing.
    if (line.isEmpty() || line.size() > 15)
        return -1;
    qint64 size = 0;
    for (const char c : line) {
        const int digit = hexValue(c);
        if (digit < 0)
            return -1;
        // "1a" gives 1, then 1 * 16 + 10 = 26.
        size = size * 16 + digit;
    }
    return size;
}

} // namespace

bool ChunkedDecoder::takeLine(QByteArrayView &bytes, bool &tooLong)
{
    const qsizetype lineFeed = bytes.indexOf('\n');
    const QByteArrayView part = lineFeed < 0 ? bytes : bytes.first(lineFeed);
    // Checked before the piece is added, so m_line never outgrows the limit even when no line feed
    // comes.
    tooLong = m_line.size() + part.size() > kMaxLineLength;
    if (tooLong)
        return false;
    m_line += part;
    bytes = lineFeed < 0 ? QByteArrayView() : bytes.sliced(lineFeed + 1);
    return lineFeed >= 0;
}

bool ChunkedDecoder::endLine()
{
    QByteArrayView line = m_line;
    if (line.endsWith('\r'))
        line.chop(1);
    switch (m_state) {
    case State::SizeLine:
        m_left = chunkSize(line);
        if (m_left < 0)
            return false;
        m_state = m_left > 0 ? State::Data : State::Trailer;
        break;
    case State::DataEnd:
        m_state = State::SizeLine;
        break;
    case State::Trailer:
        if (line.isEmpty())
            m_state = State::Done;
        break;
    case State::Data:
    case State::Done:
        break;
    }
    // takeLine only appends, so the next line needs an empty start.
    m_line.clear();
    return true;
}

bool ChunkedDecoder::feed(QByteArrayView bytes, BodySink &sink)
{
    while (!bytes.isEmpty() && m_state != State::Done) {
        if (m_state == State::Data) {
            // A piece may end inside the chunk or run past it: with 10 left and 4 bytes here, 4 go
            // out and 6 stay due.
            const qsizetype count = static_cast<qsizetype>(std::min<qint64>(m_left, bytes.size()));
            if (!sink.write(bytes.first(count)))
                return false;
            bytes = bytes.sliced(count);
            m_left -= count;
            if (m_left == 0)
                m_state = State::DataEnd;
            continue;
        }
        bool tooLong = false;
        // False without tooLong means the piece ran out in mid-line; bytes is then empty and the
        // loop ends.
        if (takeLine(bytes, tooLong)) {
            if (!endLine())
                return false;
        } else if (tooLong) {
            return false;
        }
    }
    return true;
}

} // namespace vellmora
