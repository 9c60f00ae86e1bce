#pragma once

#include <QByteArrayView>

namespace vellmora {

// Reads the head of a response line by line, as the transfer hands the lines
// over, and decides at once whether the exchange may go on: only a final
// status from 200 to 299 lets a body through, and "100 Continue" is passed
// over in favour of the status line that follows it.
class ResponseHead
{
public:
    // The longest status or header line, counted before its line feed.
    static constexpr qsizetype kMaxLineLength = 16384;

    // Takes one line with its line end. False when the exchange fails here: a
    // line too long, a status line without a number as its second word, or a
    // status other than 100 and 200 to 299.
    bool addLine(QByteArrayView line);

    // The final status line and its headers have been read up to the empty line.
    bool isComplete() const noexcept { return m_state == State::Complete; }
    int statusCode() const noexcept { return m_statusCode; }
    // The exchange failed on the status code of a well-formed status line.
    bool refusedStatus() const noexcept { return m_refusedStatus; }
    bool isChunked() const noexcept { return m_chunked; }
    bool hasContentLength() const noexcept { return m_contentLength; }

private:
    bool readStatusLine(QByteArrayView line);
    void readHeader(QByteArrayView line);

    enum class State
    {
        StatusLine,
        Headers,
        Complete
    };
    State m_state = State::StatusLine;
    int m_statusCode = 0;
    bool m_chunked = false;
    bool m_contentLength = false;
    bool m_refusedStatus = false;
};

} // namespace vellmora
