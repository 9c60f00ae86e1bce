// URL reading on arbitrary text: what reaches the request line and the Host
// header can never carry a line break, a blank or a control character.
#include "FuzzSupport.h"
#include "HttpUrl.h"

namespace {

bool printable(const QByteArray &bytes)
{
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace vellmora;
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const std::optional<HttpUrl> url = HttpUrl::parse(text);
    if (!url)
        return 0;
    if (!text.contains(QStringLiteral("://")))
        fuzz::fail("a URL without :// was read");
    if (url->host.isEmpty() || url->port == 0)
        fuzz::fail("a URL without host or port was read");
    if (!printable(url->target) || !url->target.startsWith('/'))
        fuzz::fail("the request target is not printable ASCII from \"/\"");
    if (!printable(url->hostHeader) || url->hostHeader.contains('@') ||
        url->hostHeader.contains('/'))
        fuzz::fail("the Host header could carry something else");
    return 0;
}
