#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <cstdint>
#include <deque>

namespace vellmora {

// The frames of a WebSocket connection (RFC 6455) as its client sees them:
// what the client sends, masked, and a reader that turns the server's bytes
// into whole messages. No extension is ever negotiated, so a frame with a
// reserved bit set is an error, as is a masked frame from the server.
namespace WebSocketFrames {

enum class Opcode : std::uint8_t
{
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA
};

// One frame of the client, FIN set, its payload masked with mask.
QByteArray clientFrame(Opcode opcode, QByteArrayView payload,
                       std::array<std::uint8_t, 4> mask);

// The Sec-WebSocket-Accept that a server must answer to key.
QByteArray acceptFor(QByteArrayView key);

struct Message
{
    Opcode opcode = Opcode::Text; // Text, Binary, Close, Ping or Pong
    QByteArray payload;
};

// Fed the server's bytes as they come, in pieces of any size; gives back
// whole messages, a fragmented one once its last fragment is in, and control
// frames as they arrive, also between the fragments of another message.
// Raises ETransferError, saying what was wrong, for bytes that break the
// protocol and for a message above maxMessage bytes.
class Reader
{
public:
    explicit Reader(qsizetype maxMessage) : m_maxMessage(maxMessage) {}

    void feed(QByteArrayView bytes);
    bool hasMessage() const noexcept { return !m_messages.empty(); }
    Message take();

private:
    // Reads one frame from the front of m_buffer if it is all there.
    bool readFrame();

    qsizetype m_maxMessage;
    QByteArray m_buffer;
    qsizetype m_read = 0; // bytes of m_buffer already read
    bool m_inMessage = false;
    Message m_fragmented;
    std::deque<Message> m_messages;
};

} // namespace WebSocketFrames

} // namespace vellmora
