#pragma once

#include "FileHandle.h"

#include <QByteArrayView>
#include <QString>
#include <memory>
#include <vector>

namespace vellmora {

// Reads a text file line by line in blocks, so memory is bounded by the
// longest line and not by the file. A line ends at LF or CR LF; a CR that is
// not part of a line end is dropped. A Ctrl-Z at the start of the file or
// right after a line end ends the file; inside a line it ends that line.
// There is no byte-order-mark handling: its bytes belong to the first line.
// Failures raise EInOutError; the file is closed by the destructor.
class LineReader
{
public:
    static constexpr std::size_t DefaultBlockSize = 64 * 1024;

    explicit LineReader(const QString &path);
    // Reads a stream that is already open, from where it stands, in blocks
    // of blockSize bytes (at least 1) to begin with; path only names it in
    // failures.
    LineReader(FileHandle file, const QString &path, std::size_t blockSize = DefaultBlockSize);

    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    // The next line's bytes without line end and CRs; valid until the next
    // call. False at the end of the file.
    bool readRawLine(QByteArrayView &line);

    // The next line decoded (platform::decodeTextLine). False at the end.
    bool readLine(QString &line);

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    bool fill();
    std::size_t findCtrlZ(std::size_t from) const;

    QString m_path;
    FileHandle m_file;
    std::size_t m_capacity;
    // Never zeroed: only what fread filled is ever read.
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_begin = 0; // first unread byte
    std::size_t m_end = 0;   // one past the last byte read from the file
    bool m_eof = false;
    bool m_atLineStart = true; // at the file's start or right after LF
    bool m_done = false;
    std::size_t m_ctrlZ = kNone; // the next Ctrl-Z in the buffer, if any
    std::vector<char> m_line;
};

// Raises the line reader's EInOutError for a Windows-style error code.
[[noreturn]] void raiseInOutError(int errorCode, const QString &path);

} // namespace vellmora
