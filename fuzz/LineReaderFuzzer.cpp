// The line reader on arbitrary bytes: it must hand out every byte that is not
// a line end, a CR or after the end-of-file mark, in order, and never fail on
// a readable file. The first byte picks a small block size, so that lines and
// line ends fall across block boundaries and long lines make the buffer grow.
#include "FuzzSupport.h"
#include "LineReader.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace vellmora;
    if (size == 0)
        return 0;
    const std::size_t blockSize = 1 + data[0] % 64;
    ++data;
    --size;
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    QByteArray expected;
    bool atLineStart = true;
    for (const char c : input) {
        if (c == 26 && atLineStart)
            break;
        atLineStart = c == '\n';
        if (c != '\r' && c != '\n' && c != 26)
            expected += c;
    }

    LineReader reader(fuzz::openBytes(data, size), QStringLiteral("input"), blockSize);
    QByteArray seen;
    QByteArrayView line;
    while (reader.readRawLine(line)) {
        if (line.contains('\n') || line.contains('\r') || line.contains('\x1a'))
            fuzz::fail("a line holds a line end, a CR or Ctrl-Z");
        seen += line;
    }
    if (seen != expected)
        fuzz::fail("bytes lost or invented");
    return 0;
}
