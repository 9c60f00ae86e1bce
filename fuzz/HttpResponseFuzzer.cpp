// The response side of the download on arbitrary bytes: the head decides, and
// a chunked body decodes to the same bytes however the connection cuts it into
// pieces, never to more bytes than came.
#include "BodySink.h"
#include "ChunkedDecoder.h"
#include "FuzzSupport.h"
#include "ResponseHead.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

using namespace vellmora;

class Collector : public BodySink
{
public:
    bool write(QByteArrayView bytes) override
    {
        // The sink takes everything, so a feed that fails cannot be the sink's doing.
        bytesWritten += bytes;
        return true;
    }
    QByteArray bytesWritten;
};

struct Decoded
{
    bool ok = true;
    bool done = false;
    QByteArray body;
    bool operator==(const Decoded &) const = default;
};

// Feeds body in pieces as long as cuts says, then the rest in one call: 10 bytes with cuts 4 and 3
// arrive as 4, 3 and 3. Without cuts the whole body goes in at once.
Decoded decode(QByteArrayView body, const std::vector<std::size_t> &cuts)
{
    ChunkedDecoder decoder;
    Collector sink;
    Decoded result;
    qsizetype at = 0;
    for (const std::size_t cut : cuts) {
        if (at >= body.size())
            break;
        const qsizetype length = std::min<qsizetype>(static_cast<qsizetype>(cut), body.size() - at);
        result.ok = decoder.feed(body.sliced(at, length), sink);
        at += length;
        if (!result.ok)
            break;
    }
    // After a failure nothing more is fed, so ok stays false. An empty body is never fed and
    // leaves ok true.
    if (result.ok && at < body.size())
        result.ok = decoder.feed(body.sliced(at), sink);
    result.done = decoder.isDone();
    result.body = sink.bytesWritten;
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider provider(data, size);
    // The provider takes these integers from the end of the input, so the response text still
    // begins at its first byte.
    std::vector<std::size_t> cuts;
    for (int i = provider.ConsumeIntegralInRange<int>(0, 16); i > 0; --i)
        cuts.push_back(provider.ConsumeIntegralInRange<std::size_t>(1, 64));
    const std::string bytes = provider.ConsumeRemainingBytesAsString();
    const QByteArrayView all(bytes.data(), static_cast<qsizetype>(bytes.size()));

    // The head, line by line as the transfer hands it over.
    ResponseHead head;
    qsizetype at = 0;
    bool going = true;
    while (going && !head.isComplete() && at < all.size()) {
        qsizetype end = all.indexOf('\n', at);
        // The line keeps its "\n", and a last line without one runs to the end, so at moves
        // forward on each pass.
        end = end < 0 ? all.size() : end + 1;
        going = head.addLine(all.sliced(at, end - at));
        at = end;
    }
    if (head.isComplete() && (head.statusCode() < 200 || head.statusCode() > 299))
        fuzz::fail("a failing status let the body through");

    // The body starts where the head stopped, even if the head was refused, so the decoder also
    // gets input behind bad heads.
    const QByteArrayView body = all.sliced(at);
    const Decoded whole = decode(body, {});
    if (whole.body.size() > body.size())
        fuzz::fail("the decoder made up bytes");
    if (decode(body, cuts) != whole)
        fuzz::fail("the decoded body depends on how it arrived");
    return 0;
}
