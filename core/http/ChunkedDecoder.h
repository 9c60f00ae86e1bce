#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace vellmora {

class BodySink;

// Takes a chunked body as it comes off the connection, in pieces of any size,
// and hands on the chunks' bytes without their framing. A size line holds a
// hexadecimal size; anything from a ";" on is ignored. The line after a
// chunk's bytes is read and dropped. A size of 0 ends the body; trailer lines
// follow up to an empty line. Bytes after the end are ignored.
class ChunkedDecoder
{
public:
    // The longest size, chunk end or trailer line, counted before its line feed.
    static constexpr qsizetype kMaxLineLength = 16384;

    // False when the framing is broken, a line is too long, or sink refused.
    bool feed(QByteArrayView bytes, BodySink &sink);

    // The last chunk and the trailer have been read.
    bool isDone() const noexcept { return m_state == State::Done; }

private:
    enum class State
    {
        SizeLine,
        Data,
        DataEnd,
        Trailer,
        Done
    };

    // Collects a line across pieces; true once its line feed has come.
    bool takeLine(QByteArrayView &bytes, bool &tooLong);
    bool endLine();

    State m_state = State::SizeLine;
    QByteArray m_line; // the line read so far, without its line feed
    qint64 m_left = 0; // bytes of the current chunk still to come
};

} // namespace vellmora
