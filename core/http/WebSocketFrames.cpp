/*
 * Builds the masked frames a client sends and parses the server's byte stream back into messages.
 * Incoming bytes collect in one buffer, and each feed parses frames from its front until the next
 * one is incomplete. Control frames and unfragmented messages go straight to the queue, while
 * fragments gather in a separate message that joins the queue at its last frame. The caller drains
 * the queue with take, after checking that it holds something. Protocol errors and oversized
 * messages surface as exceptions out of feed.
 */
#include "WebSocketFrames.h"

#include "TransferError.h"

#include <QCryptographicHash>

namespace vellmora::WebSocketFrames {

namespace {

constexpr std::uint8_t kFin = 0x80;
constexpr std::uint8_t kReserved = 0x70;
constexpr std::uint8_t kOpcodeBits = 0x0F;
constexpr std::uint8_t kMasked = 0x80;
constexpr std::uint8_t kLengthBits = 0x7F;
constexpr std::uint8_t kLength16 = 126;
constexpr std::uint8_t kLength64 = 127;
constexpr qsizetype kMaxControlPayload = 125;

[[noreturn]] void broken(const QString &why)
{
    throw ETransferError(QStringLiteral("the WebSocket connection broke its protocol: ") + why);
}

// Control opcodes are those with the top bit of the four-bit field set, 0x8 and up.
bool isControl(Opcode opcode)
{
    return static_cast<std::uint8_t>(opcode) >= 0x8;
}

} // namespace

QByteArray clientFrame(Opcode opcode, QByteArrayView payload, std::array<std::uint8_t, 4> mask)
{
    QByteArray frame;
    // 14 is the longest header: 2 fixed bytes, 8 of extended length and 4 of mask.
    frame.reserve(payload.size() + 14);
    frame.append(static_cast<char>(kFin | static_cast<std::uint8_t>(opcode)));
    const auto size = static_cast<std::uint64_t>(payload.size());
    // The length takes the shortest of three forms, in network byte order. A payload of 300 bytes
    // is sent as 126 followed by 0x01 0x2C.
    if (size < kLength16) {
        frame.append(static_cast<char>(kMasked | size));
    } else if (size <= 0xFFFF) {
        frame.append(static_cast<char>(kMasked | kLength16));
        for (int shift = 8; shift >= 0; shift -= 8)
            frame.append(static_cast<char>((size >> shift) & 0xFF));
    } else {
        frame.append(static_cast<char>(kMasked | kLength64));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(static_cast<char>((size >> shift) & 0xFF));
    }
    for (const std::uint8_t byte : mask)
        frame.append(static_cast<char>(byte));
    // The mask repeats every four bytes, so payload byte 5 is combined with mask[1].
    for (qsizetype i = 0; i < payload.size(); ++i)
        frame.append(static_cast<char>(static_cast<std::uint8_t>(payload[i]) ^ mask[static_cast<std::size_t>(i % 4)]));
    return frame;
}

// Hashes the key's text as it was sent, not its base64-decoded bytes. The 20-byte digest becomes
// 28 characters.
QByteArray acceptFor(QByteArrayView key)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(key);
    hash.addData(QByteArrayView("258EAFA5-E914-47DA-95CA-C5AB0DC85B11"));
    return hash.result().toBase64();
}

void Reader::feed(QByteArrayView bytes)
{
    m_buffer.append(bytes);
    while (readFrame()) {
    }
    // Keeps the buffer from growing with everything read so far.
    m_buffer.remove(0, m_read);
    m_read = 0;
}

// Needs hasMessage() to be true first: front() on an empty queue is undefined.
Message Reader::take()
{
    Message message = std::move(m_messages.front());
    m_messages.pop_front();
    return message;
}

// False means that more bytes are needed. m_read moves only once a whole frame is present, so the
// next feed parses the same header again from its start.
bool Reader::readFrame()
{
    const auto byte = [this](qsizetype at) {
        return static_cast<std::uint8_t>(m_buffer[m_read + at]);
    };
    const qsizetype available = m_buffer.size() - m_read;
    if (available < 2)
        return false;
    const std::uint8_t first = byte(0);
    const std::uint8_t second = byte(1);
    if (first & kReserved)
        broken(QStringLiteral("a frame with a reserved bit set"));
    if (second & kMasked)
        broken(QStringLiteral("a masked frame from the server"));
    const auto opcode = static_cast<Opcode>(first & kOpcodeBits);
    const bool fin = first & kFin;
    switch (opcode) {
    case Opcode::Continuation:
    case Opcode::Text:
    case Opcode::Binary:
    case Opcode::Close:
    case Opcode::Ping:
    case Opcode::Pong:
        break;
    default:
        broken(QStringLiteral("a frame of the unknown opcode %1").arg(first & kOpcodeBits));
    }

    qsizetype header = 2;
    std::uint64_t length = second & kLengthBits;
    if (length == kLength16 || length == kLength64) {
        const qsizetype extra = length == kLength16 ? 2 : 8;
        if (available < header + extra)
            return false;
        length = 0;
        // Most significant byte first: 0x01 0x2C gives (1 << 8) | 0x2C = 300.
        for (qsizetype i = 0; i < extra; ++i)
            length = (length << 8) | byte(header + i);
        header += extra;
    }
    if (isControl(opcode) && (!fin || length > kMaxControlPayload))
        broken(QStringLiteral("a control frame that is fragmented or longer than 125 bytes"));
    // Fragments count together against the limit. A control frame arriving between them is not
    // part of that message, so it starts from 0.
    const qsizetype sofar = m_inMessage && !isControl(opcode) ? m_fragmented.payload.size() : 0;
    // Checked before waiting for the payload, so an announced length that is too large is refused
    // without buffering it. It also keeps the cast to qsizetype below in range.
    if (length > static_cast<std::uint64_t>(m_maxMessage - sofar))
        throw ETransferError(
            QStringLiteral("a WebSocket message larger than %1 bytes").arg(m_maxMessage));
    const auto size = static_cast<qsizetype>(length);
    if (available < header + size)
        return false;
    const QByteArray payload = m_buffer.mid(m_read + header, size);
    m_read += header + size;

    if (isControl(opcode)) {
        m_messages.push_back({opcode, payload});
    } else if (opcode == Opcode::Continuation) {
        if (!m_inMessage)
            broken(QStringLiteral("a continuation frame outside a message"));
        // The opcode stays that of the first fragment; continuation frames add only payload.
        m_fragmented.payload.append(payload);
        if (fin) {
            m_messages.push_back(std::move(m_fragmented));
            m_fragmented = {};
            m_inMessage = false;
        }
    } else {
        if (m_inMessage)
            broken(QStringLiteral("a new message before the last one ended"));
        if (fin) {
            m_messages.push_back({opcode, payload});
        } else {
            m_fragmented = {opcode, payload};
            m_inMessage = true;
        }
    }
    return true;
}

} // namespace vellmora::WebSocketFrames
