/*
 * Checks both directions of the WebSocket framing code: the frames a client writes, and the Reader
 * that turns a server's bytes back into messages. Server input is assembled by hand from bytes and
 * serverFrame, so the expected results do not lean on the code under test. A Reader is fed chunks
 * of any size, keeps finished messages in order and hands them out through hasMessage and take.
 * Input that breaks the protocol or the size limit ends in an ETransferError, whose text errorOf
 * returns for comparison.
 */
#include "TransferError.h"
#include "WebSocketFrames.h"

#include <gtest/gtest.h>

using namespace vellmora;
using namespace vellmora::WebSocketFrames;

namespace {

// Takes ints because a value such as 0x81 does not fit a signed char, and a braced list of chars
// would reject it as narrowing.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (const int value : values)
        result.append(static_cast<char>(value));
    return result;
}

// A frame as a server sends it: unmasked.
QByteArray serverFrame(int firstByte, const QByteArray &payload)
{
    QByteArray frame = bytes({firstByte});
    // Lengths up to 125 fit the second byte; longer ones put 126 there and two bytes after it,
    // high byte first, so 300 becomes 126, 1, 44. The eight-byte form is not built here, so a
    // payload must not exceed 65535 bytes.
    if (payload.size() < 126) {
        frame.append(static_cast<char>(payload.size()));
    } else {
        frame.append(bytes({126, static_cast<int>(payload.size() >> 8),
                            static_cast<int>(payload.size() & 0xFF)}));
    }
    return frame + payload;
}

// Returns a null string when the input is accepted, which is what a case that expects no error
// compares with. Finished messages are ignored.
QString errorOf(const QByteArray &input, qsizetype maxMessage = 1000)
{
    try {
        Reader reader(maxMessage);
        reader.feed(input);
    } catch (const ETransferError &error) {
        return error.message();
    }
    return {};
}

} // namespace

// The example of RFC 6455, section 1.3.
TEST(WebSocketFramesTest, acceptsTheKeyAsTheStandardShowsIt)
{
    EXPECT_EQ(acceptFor("dGhlIHNhbXBsZSBub25jZQ=="), QByteArray("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
}

struct LengthCase
{
    qsizetype size;
    QByteArray header; // before the mask
};

class ClientFrameLength : public testing::TestWithParam<LengthCase>
{};

TEST_P(ClientFrameLength, carriesItsLengthInTheShortestFormAndMasksThePayload)
{
    const LengthCase &c = GetParam();
    QByteArray payload(c.size, Qt::Uninitialized);
    // The letters repeat every 26 bytes and the mask every 4, so the same letter meets different
    // mask bytes: "a" meets the first at 0 and the third at 26.
    for (qsizetype i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>('a' + i % 26);
    const std::array<std::uint8_t, 4> mask{0x37, 0xfa, 0x21, 0x3d};
    const QByteArray frame = clientFrame(Opcode::Text, payload, mask);

    // Must stop the test on failure, because the slices below need a frame of this size.
    ASSERT_EQ(frame.size(), c.header.size() + 4 + c.size);
    EXPECT_EQ(frame.first(c.header.size()), c.header);
    EXPECT_EQ(frame.sliced(c.header.size(), 4), bytes({0x37, 0xfa, 0x21, 0x3d}));
    QByteArray unmasked = frame.sliced(c.header.size() + 4);
    // XOR with the same mask byte restores the original; the mask index counts from the start of
    // the payload, not of the frame.
    for (qsizetype i = 0; i < unmasked.size(); ++i)
        unmasked[i] = static_cast<char>(static_cast<std::uint8_t>(unmasked[i]) ^ mask[static_cast<std::size_t>(i % 4)]);
    EXPECT_EQ(unmasked, payload);
}

// The sizes stand on both sides of each change of form. The second byte is 0x80 for the mask bit
// plus the length or a marker: 125 gives 0xFD, 126 gives 0xFE and two length bytes, 65536 gives
// 0xFF and eight.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ClientFrameLength,
    testing::Values(LengthCase{0, bytes({0x81, 0x80})}, LengthCase{125, bytes({0x81, 0xFD})},
                    LengthCase{126, bytes({0x81, 0xFE, 0x00, 0x7E})},
                    LengthCase{65535, bytes({0x81, 0xFE, 0xFF, 0xFF})},
                    LengthCase{65536, bytes({0x81, 0xFF, 0, 0, 0, 0, 0, 1, 0, 0})}));

TEST(WebSocketFramesTest, readsMessagesFedAByteAtATimeWithControlFramesBetweenFragments)
{
    const QByteArray stream = serverFrame(0x01, "{\"id\":") +     // text, not the last
                              serverFrame(0x89, "are you there") + // ping between the fragments
                              serverFrame(0x00, QByteArray(300, '1')) +
                              serverFrame(0x80, "}") + // the last fragment
                              serverFrame(0x81, "{}") + serverFrame(0x88, bytes({0x03, 0xE8}));
    Reader reader(1000);
    // Single bytes split each header, length and payload across calls, so the Reader has to keep
    // its partial state between them.
    for (const char byte : stream)
        reader.feed(QByteArrayView(&byte, 1));

    std::vector<std::pair<Opcode, QByteArray>> messages;
    while (reader.hasMessage()) {
        Message message = reader.take();
        messages.emplace_back(message.opcode, message.payload);
    }
    // The ping comes first because it is complete before the text around it, whose three fragments
    // arrive as one message of 6 + 300 + 1 bytes.
    const std::vector<std::pair<Opcode, QByteArray>> expected{
        {Opcode::Ping, "are you there"},
        {Opcode::Text, "{\"id\":" + QByteArray(300, '1') + "}"},
        {Opcode::Text, "{}"},
        {Opcode::Close, bytes({0x03, 0xE8})}};
    EXPECT_EQ(messages, expected);
}

struct BrokenCase
{
    const char *name;
    QByteArray input;
    QString error;
};

class BrokenStream : public testing::TestWithParam<BrokenCase>
{};

TEST_P(BrokenStream, isRefusedSayingWhy)
{
    EXPECT_EQ(errorOf(GetParam().input), GetParam().error);
}

// Starts the text of protocol violations; the size limit has a message without it.
const QString kBroke = QStringLiteral("the WebSocket connection broke its protocol: ");

// The first byte holds the final bit 0x80, reserved bits and the opcode, so 0xC1 is a final text
// frame with 0x40 set, and 0x08 a close without the final bit. The "tooLarge" case keeps just the
// four header bytes, so the declared length 1001 must be refused before the payload arrives. In
// fragments the sum counts: 600 + 401 is one byte over.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenStream,
    testing::Values(
        BrokenCase{"reservedBit", serverFrame(0xC1, "x"),
                   kBroke + QStringLiteral("a frame with a reserved bit set")},
        BrokenCase{"masked", bytes({0x81, 0x81, 1, 2, 3, 4, 'x'}),
                   kBroke + QStringLiteral("a masked frame from the server")},
        BrokenCase{"unknownOpcode", serverFrame(0x83, "x"),
                   kBroke + QStringLiteral("a frame of the unknown opcode 3")},
        BrokenCase{"longPing", serverFrame(0x89, QByteArray(126, 'x')),
                   kBroke + QStringLiteral("a control frame that is fragmented or longer than "
                                           "125 bytes")},
        BrokenCase{"fragmentedClose", serverFrame(0x08, "x"),
                   kBroke + QStringLiteral("a control frame that is fragmented or longer than "
                                           "125 bytes")},
        BrokenCase{"strayContinuation", serverFrame(0x80, "x"),
                   kBroke + QStringLiteral("a continuation frame outside a message")},
        BrokenCase{"interleavedText", serverFrame(0x01, "x") + serverFrame(0x81, "y"),
                   kBroke + QStringLiteral("a new message before the last one ended")},
        BrokenCase{"tooLarge", serverFrame(0x81, QByteArray(1001, 'x')).first(4),
                   QStringLiteral("a WebSocket message larger than 1000 bytes")},
        BrokenCase{"tooLargeInFragments",
                   serverFrame(0x01, QByteArray(600, 'x')) + serverFrame(0x80, QByteArray(401, 'x')),
                   QStringLiteral("a WebSocket message larger than 1000 bytes")},
        BrokenCase{"exactlyTheLimit", serverFrame(0x81, QByteArray(1000, 'x')), QString()}),
    [](const testing::TestParamInfo<BrokenCase> &row) { return row.param.name; });
