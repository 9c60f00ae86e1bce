#include "ChunkedDecoder.h"

#include "BodySink.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace vellmora {
namespace {

class ByteSink : public BodySink
{
public:
    bool write(QByteArrayView bytes) override
    {
        m_bytes += bytes;
        return true;
    }
    QByteArray m_bytes;
};

struct ChunkedCase
{
    const char *name;
    QByteArray wire;
    bool ok;
    bool done;
    QByteArray body;
};

void PrintTo(const ChunkedCase &c, std::ostream *out)
{
    *out << c.name;
}

class ChunkedDecoderCases : public testing::TestWithParam<ChunkedCase>
{};

// The network splits a body anywhere, so every case runs whole and byte by byte.
TEST_P(ChunkedDecoderCases, unwrapsTheChunksHoweverTheyAreSplit)
{
    const ChunkedCase &c = GetParam();
    for (const qsizetype piece : {c.wire.size(), qsizetype{1}}) {
        ChunkedDecoder decoder;
        ByteSink sink;
        bool ok = true;
        for (qsizetype at = 0; ok && at < c.wire.size(); at += piece)
            ok = decoder.feed(
                QByteArrayView(c.wire).sliced(at, std::min(piece, c.wire.size() - at)), sink);
        EXPECT_EQ(ok, c.ok) << "pieces of " << piece;
        EXPECT_EQ(decoder.isDone(), c.done) << "pieces of " << piece;
        if (c.ok) {
            EXPECT_EQ(sink.m_bytes, c.body) << "pieces of " << piece;
        }
    }
}

QByteArray sizeLine(qsizetype lengthBeforeLineFeed)
{
    QByteArray line = "3;";
    line.append(lengthBeforeLineFeed - line.size() - 1, 'x');
    return line + "\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChunkedDecoderCases,
    testing::Values(
        ChunkedCase{"two", "4\r\nday \r\n5\r\ndata\n\r\n0\r\n\r\n", true, true, "day data\n"},
        ChunkedCase{"hexBothCases", "a\r\n0123456789\r\nB\r\nabcdefghijk\r\n0\r\n\r\n", true, true,
                    "0123456789abcdefghijk"},
        ChunkedCase{"bareLineFeeds", "3\nabc\n0\n\n", true, true, "abc"},
        ChunkedCase{"extensions", "3;a=b;c\r\nabc\r\n0;end\r\n\r\n", true, true, "abc"},
        ChunkedCase{"blankBeforeExtension", "3 ;a\r\nabc\r\n0\r\n\r\n", true, true, "abc"},
        ChunkedCase{"trailers", "3\r\nabc\r\n0\r\nX-A: 1\r\nX-B: 2\r\n\r\n", true, true, "abc"},
        ChunkedCase{"chunkEndLineDropped", "3\r\nabcjunk\r\n0\r\n\r\n", true, true, "abc"},
        ChunkedCase{"crlfInsideData", "4\r\n\r\n\r\n\r\n0\r\n\r\n", true, true, "\r\n\r\n"},
        ChunkedCase{"bytesAfterTheEndIgnored", "1\r\na\r\n0\r\n\r\nHTTP/1.1 200", true, true, "a"},
        ChunkedCase{"unfinished", "5\r\nab", true, false, "ab"},
        ChunkedCase{"trailerUnfinished", "1\r\na\r\n0\r\nX-A: 1\r\n", true, false, "a"},
        ChunkedCase{"notHex", "g\r\nabc\r\n0\r\n\r\n", false, false, ""},
        ChunkedCase{"emptySize", "\r\nabc\r\n0\r\n\r\n", false, false, ""},
        ChunkedCase{"negative", "-3\r\nabc\r\n0\r\n\r\n", false, false, ""},
        ChunkedCase{"sizeTooLarge", "1000000000000000\r\n", false, false, ""},
        ChunkedCase{"sizeLineAtTheLimit", sizeLine(16384) + "abc\r\n0\r\n\r\n", true, true, "abc"},
        ChunkedCase{"sizeLineTooLong", sizeLine(16385) + "abc\r\n0\r\n\r\n", false, false, ""}),
    [](const testing::TestParamInfo<ChunkedCase> &param) { return param.param.name; });

TEST(ChunkedDecoder, stopsWhenTheSinkRefuses)
{
    class Refusing : public BodySink
    {
    public:
        bool write(QByteArrayView) override { return false; }
    } sink;
    ChunkedDecoder decoder;
    EXPECT_FALSE(decoder.feed("3\r\nabc\r\n0\r\n\r\n", sink));
}

} // namespace
} // namespace vellmora
