/*
 * Runs WebSocketClient over real loopback connections against a server thread that follows a
 * script. The script answers the client's upgrade request, sends prepared frames and records what
 * comes back, while the test drives the client on its own thread. The recorded bytes are handed
 * over when the server thread has ended, so a test normally lets its client go out of scope before
 * asking for them. Further tests cover upgrades that are refused and a port where nobody listens.
 */
#include "WebSocketClient.h"

#include "LoopbackSocket.h"
#include "QtPrinters.h"
#include "TransferError.h"
#include "WebSocketFrames.h"

#include <QList>
#include <QUrl>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace vellmora {
namespace {

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using WebSocketFrames::Opcode;

// The limit counts from this call, so it covers all the waiting done under one deadline and does
// not start again with each read.
WebSocketClient::Deadline in(std::chrono::milliseconds limit)
{
    return std::chrono::steady_clock::now() + limit;
}

// Server frames carry no mask. The first byte joins the FIN bit 0x80 with the opcode, so 0x89 is a
// complete ping and 0x01 a text message that continues. The length has to fit in seven bits and
// stay below 126, as 126 and 127 announce a longer length field.
QByteArray serverFrame(int firstByte, const QByteArray &payload)
{
    return QByteArray(1, static_cast<char>(firstByte)) +
           QByteArray(1, static_cast<char>(payload.size())) + payload;
}

// The frames a client sent, unmasked.
std::vector<std::pair<int, QByteArray>> clientFrames(QByteArray bytes)
{
    std::vector<std::pair<int, QByteArray>> frames;
    // Two header bytes and four mask bytes are the least a masked frame can have.
    while (bytes.size() >= 6) {
        const int opcode = static_cast<std::uint8_t>(bytes[0]) & 0x0F;
        // 0x7F removes the mask bit that shares this byte with the length.
        const qsizetype size = static_cast<std::uint8_t>(bytes[1]) & 0x7F; // short ones only
        const QByteArray mask = bytes.sliced(2, 4);
        // The payload must have arrived completely, since sliced() requires the range to lie
        // within the array.
        QByteArray payload = bytes.sliced(6, size);
        for (qsizetype i = 0; i < size; ++i)
            payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
        frames.emplace_back(opcode, payload);
        // Moves on to the next frame; for a masked "ping?" that is 6 + 5 = 11 bytes.
        bytes.remove(0, 6 + size);
    }
    return frames;
}

// One connection on 127.0.0.1, served on a thread of its own by a script:
// it reads the request's head, sends what answer() makes of it, then what
// after gives, and keeps what the client sends until the client closes or
// linger ends. Every wait is bounded.
class ScriptedServer
{
public:
    struct Script
    {
        std::function<QByteArray(const QByteArray &head)> answer;
        // Sent in one go with the answer, so frames can reach the client together with the end of
        // the response head.
        QByteArray after;
        // Counts from when the answer has been sent. With 0ms nothing more is read and the
        // connection closes at once.
        std::chrono::milliseconds linger = 1000ms;
    };

    // Members are initialized in the order of their declaration: listening fills in m_port, and
    // the thread starts last, when everything it uses exists. The lambda copies the script, as the
    // parameter is gone once the constructor returns.
    explicit ScriptedServer(Script script)
        : m_listener(test::listenOnLoopback(false, 0, m_port)),
          m_done(std::async(std::launch::async, [this, script] { serve(script); }))
    {}
    ~ScriptedServer() { m_done.wait(); }

    QUrl url() const { return QUrl(u"ws://127.0.0.1:%1/api/websocket"_s.arg(m_port)); }
    // The request head and what followed it, once the script is done.
    QByteArray request() { return m_done.wait(), m_request; }
    // The bytes after the request head, still masked. While the client is open this blocks until
    // linger ends.
    QByteArray received() { return m_done.wait(), m_received; }

private:
    void serve(const Script &script)
    {
        test::Socket client = test::acceptWithin(m_listener, 5s);
        if (!client.isValid())
            return;
        // One limit for the whole head; readSome() by itself gives up waiting after 50 ms and
        // returns true.
        const auto until = std::chrono::steady_clock::now() + 5s;
        QByteArray bytes;
        while (!bytes.contains("\r\n\r\n") && std::chrono::steady_clock::now() < until &&
               readSome(client, bytes)) {
        }
        const qsizetype end = bytes.indexOf("\r\n\r\n");
        // The 4 keeps the blank line that ends the head. Without one, whatever arrived is
        // recorded.
        m_request = end < 0 ? bytes : bytes.first(end + 4);
        sendAll(client, script.answer(m_request) + script.after);
        // A read may go past the head, and those bytes already belong to the frames.
        QByteArray rest = end < 0 ? QByteArray() : bytes.sliced(end + 4);
        const auto lingerEnd = std::chrono::steady_clock::now() + script.linger;
        while (std::chrono::steady_clock::now() < lingerEnd && readSome(client, rest)) {
        }
        m_received = rest;
    }

    // False at the end of the stream.
    static bool readSome(const test::Socket &socket, QByteArray &into)
    {
        // A timeout counts as still open, which lets the caller's loop look at its own deadline.
        if (!test::waitFor(socket, test::Readiness::Readable, 50ms))
            return true;
        char buffer[4096];
        const qsizetype got = test::receiveSome(socket, buffer, sizeof buffer);
        if (got > 0)
            into.append(buffer, got);
        // Only 0 marks the end; a negative result adds nothing and the caller tries again until
        // its deadline.
        return got != 0;
    }

    static void sendAll(const test::Socket &socket, QByteArrayView bytes)
    {
        while (!bytes.isEmpty()) {
            // May take only part of the bytes, so the loop goes on with the rest. On 0 it waits
            // until the socket is writable, and it gives up quietly on an error.
            const qsizetype sent = test::sendSome(socket, bytes.data(), bytes.size());
            if (sent < 0)
                return;
            if (sent == 0 && !test::waitFor(socket, test::Readiness::Writable, 1000ms))
                return;
            bytes = bytes.sliced(sent);
        }
    }

    quint16 m_port = 0;
    test::Socket m_listener;
    QByteArray m_request;
    QByteArray m_received;
    // Has to stay the last member, because its thread uses the ones above.
    std::future<void> m_done;
};

// Splitting at '\n' leaves a '\r' on the line, which trimmed() removes along with the space after
// the colon. 18 is the length of the header's name with its colon. Without such a line the key is
// empty.
QByteArray keyOf(const QByteArray &head)
{
    for (const QByteArray &line : head.split('\n'))
        if (line.startsWith("Sec-WebSocket-Key:"))
            return line.sliced(18).trimmed();
    return {};
}

// The accept value has to be derived from this request's key, so the answer cannot be a fixed
// text.
QByteArray upgraded(const QByteArray &head)
{
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           WebSocketFrames::acceptFor(keyOf(head)) + "\r\n\r\n";
}

TEST(WebSocketClientTest, upgradesTalksAndAnswersPingsAndTheClose)
{
    // The ping comes first, then one text split over two frames: 0x01 opens it and 0x80 ends it,
    // giving {"a":1}. The binary message has to be passed over. The close carries 0x03E8, which is
    // status 1000.
    ScriptedServer server({upgraded,
                           serverFrame(0x89, "ping?") + serverFrame(0x01, "{\"a\":") +
                               serverFrame(0x80, "1}") + serverFrame(0x82, "binary") +
                               serverFrame(0x81, "{\"b\":2}") + serverFrame(0x88, "\x03\xE8")});
    {
        WebSocketClient client(server.url(), TlsRoots(), in(5s));
        client.sendText(R"({"type":"auth"})", in(5s));
        using Kind = WebSocketClient::Received::Kind;
        const auto first = client.receive(in(5s));
        EXPECT_EQ(first.kind, Kind::Text);
        EXPECT_EQ(first.text, QByteArray(R"({"a":1})"));
        EXPECT_EQ(client.receive(in(5s)).text, QByteArray(R"({"b":2})"));
        EXPECT_EQ(client.receive(in(5s)).kind, Kind::Closed);
    }

    const QByteArray request = server.request();
    EXPECT_TRUE(request.startsWith("GET /api/websocket HTTP/1.1\r\n")) << request.constData();
    for (const char *header : {"Host: 127.0.0.1:", "Upgrade: websocket\r\n",
                               "Connection: Upgrade\r\n", "Sec-WebSocket-Version: 13\r\n"})
        EXPECT_TRUE(request.contains(header)) << header;
    EXPECT_EQ(QByteArray::fromBase64(keyOf(request)).size(), 16);
    // The pong returns the ping's payload and the close returns the status. Comparing the full
    // list also shows that the destructor sends no second close.
    const std::vector<std::pair<int, QByteArray>> expected{
        {0x1, R"({"type":"auth"})"}, {0xA, "ping?"}, {0x8, "\x03\xE8"}};
    EXPECT_EQ(clientFrames(server.received()), expected);
}

TEST(WebSocketClientTest, saysGoodbyeWhenItIsDoneAndTellsASilentServerFromAClosedOne)
{
    // The server lingers well beyond the 200 ms the client waits, so the client meets silence and
    // not a closed connection.
    ScriptedServer server({upgraded, {}, 1500ms});
    {
        WebSocketClient client(server.url(), TlsRoots(), in(5s));
        EXPECT_EQ(client.receive(in(200ms)).kind, WebSocketClient::Received::Kind::TimedOut);
    }
    const std::vector<std::pair<int, QByteArray>> expected{{0x8, "\x03\xE8"}};
    EXPECT_EQ(clientFrames(server.received()), expected);

    ScriptedServer hangsUp({upgraded, {}, 0ms});
    WebSocketClient client(hangsUp.url(), TlsRoots(), in(5s));
    hangsUp.received(); // its end is done, and its socket closed
    // The stream ends here without a close frame, and that too has to be reported as Closed.
    EXPECT_EQ(client.receive(in(5s)).kind, WebSocketClient::Received::Kind::Closed);
}

struct UpgradeCase
{
    const char *name;
    std::function<QByteArray(const QByteArray &)> answer;
    QString error; // %1: the URL
};

class RefusedUpgrade : public testing::TestWithParam<UpgradeCase>
{};

TEST_P(RefusedUpgrade, failsSayingWhatTheServerAnswered)
{
    // Without linger the server hangs up right after its answer, which for an empty answer means
    // without sending a byte.
    ScriptedServer server({GetParam().answer, {}, 0ms});
    try {
        WebSocketClient client(server.url(), TlsRoots(), in(1s));
        FAIL() << "connected";
    } catch (const ETransferError &error) {
        EXPECT_EQ(error.message(), GetParam().error.arg(server.url().toString()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedUpgrade,
    testing::Values(
        UpgradeCase{"notFound",
                    [](const QByteArray &) {
                        return QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
                    },
                    u"%1 answers \"HTTP/1.1 404 Not Found\" instead of a WebSocket"_s},
        UpgradeCase{"wrongAccept",
                    [](const QByteArray &head) {
                        QByteArray answer = upgraded(head);
                        // Spoils the otherwise valid accept value by putting an x before it. The
                        // lambda returns by value, so the reference from replace() is copied
                        // before answer goes away.
                        return answer.replace("Accept: ", "Accept: x");
                    },
                    u"%1 answers the upgrade without a WebSocket's headers"_s},
        UpgradeCase{"extension",
                    [](const QByteArray &head) {
                        QByteArray answer = upgraded(head);
                        // The blank line occurs once, at the end, so this adds one more header
                        // before it.
                        return answer.replace("\r\n\r\n",
                                              "\r\nSec-WebSocket-Extensions: permessage-deflate"
                                              "\r\n\r\n");
                    },
                    u"%1 chose a WebSocket extension that was not offered"_s},
        UpgradeCase{"hangsUp", [](const QByteArray &) { return QByteArray(); },
                    u"%1 closed the connection instead of upgrading it"_s}),
    [](const testing::TestParamInfo<UpgradeCase> &row) { return row.param.name; });

TEST(WebSocketClientTest, namesWhereItCouldNotConnect)
{
    quint16 port = 0;
    {
        // Listening yields a port number, and leaving the block closes the socket, so the client
        // then tries a port that nobody serves.
        const test::Socket freed = test::listenOnLoopback(false, 0, port);
    }
    try {
        WebSocketClient client(QUrl(u"ws://127.0.0.1:%1/api/websocket"_s.arg(port)), TlsRoots(),
                               in(2s));
        FAIL() << "connected";
    } catch (const ETransferError &error) {
        EXPECT_EQ(error.message(), u"could not connect to 127.0.0.1:%1"_s.arg(port));
        EXPECT_TRUE(error.deviceUnreachable());
    }
}

} // namespace
} // namespace vellmora
