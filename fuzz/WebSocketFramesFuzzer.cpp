// What a WebSocket server sends, in pieces of any size: the messages read
// (or the error raised) never depend on how the bytes were cut, no message
// is larger than the limit, and no control message longer than 125 bytes.
#include "FuzzSupport.h"
#include "TransferError.h"
#include "WebSocketFrames.h"

#include <vector>

namespace {

using namespace vellmora::WebSocketFrames;

constexpr qsizetype kLimit = 4096;

struct Outcome
{
    std::vector<std::pair<Opcode, QByteArray>> messages;
    QString error;
};

Outcome read(QByteArrayView bytes, qsizetype piece)
{
    Outcome outcome;
    Reader reader(kLimit);
    try {
        for (qsizetype at = 0; at < bytes.size(); at += piece) {
            reader.feed(bytes.sliced(at, std::min(piece, bytes.size() - at)));
            while (reader.hasMessage()) {
                Message message = reader.take();
                outcome.messages.emplace_back(message.opcode, std::move(message.payload));
            }
        }
    } catch (const vellmora::ETransferError &error) {
        outcome.error = error.message();
    }
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype piece = 1 + data[0] % 16;
    const QByteArrayView bytes(data + 1, static_cast<qsizetype>(size - 1));
    const Outcome whole = read(bytes, bytes.size() + 1);
    const Outcome pieces = read(bytes, piece);
    if (whole.error != pieces.error)
        vellmora::fuzz::fail("cut into pieces, the bytes fail otherwise");
    // An error stops the reading at once, and the pieces may have handed out
    // the messages before it; without one, both saw the same.
    if (whole.error.isEmpty() && whole.messages != pieces.messages)
        vellmora::fuzz::fail("cut into pieces, the bytes give other messages");
    for (const auto &[opcode, payload] : pieces.messages) {
        if (payload.size() > kLimit)
            vellmora::fuzz::fail("a message above the limit");
        if (static_cast<std::uint8_t>(opcode) >= 0x8 && payload.size() > 125)
            vellmora::fuzz::fail("a control message above 125 bytes");
    }
    return 0;
}
