/*
 * Reads an address from left to right into host, port, Host header value and request target, and
 * gives up with nothing at the first part that cannot be used. Backslashes are turned first,
 * because they help decide where the authority ends; the authority then yields host and port, and
 * what follows it yields path and query. The helpers check or encode each piece before it is
 * stored, so no blank, control character or line end reaches the request line or the Host header
 * through it.
 */
#include "HttpUrl.h"

#include <QString>
#include <QUrl>
#include <charconv>

namespace vellmora {

namespace {

bool isPrintableAscii(char16_t c)
{
    return c > 0x20 && c < 0x7f;
}

// Path and query go out as they stand; only what cannot stand in a request
// line is percent-encoded.
QByteArray encodeTarget(QStringView text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text.toUtf8()) {
        // A plain char may be signed; without the cast a byte such as 0xC3 would be negative and
        // the shift below would index outside kHex.
        const auto byte = static_cast<unsigned char>(c);
        if (isPrintableAscii(byte)) {
            // "%" is printable too, so a "%20" already in the address stays as it is and is not
            // encoded twice.
            out += c;
        } else {
            out += '%';
            // High half first: "ä" is C3 A4 in UTF-8 and goes out as "%C3%A4".
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        }
    }
    return out;
}

// Characters that can never be part of a host name; anything else is left to
// name resolution to judge.
bool isHostCharacter(char c)
{
    return isPrintableAscii(static_cast<unsigned char>(c)) &&
           QByteArrayView("/?#@[]\\\"<>^`{|}").indexOf(c) < 0;
}

std::optional<QByteArray> asciiHost(QStringView host)
{
    bool ascii = true;
    for (const QChar c : host)
        ascii = ascii && c.unicode() < 0x80;
    // An ASCII name bypasses toAce and keeps its letter case. toAce answers with an empty array
    // for a name it cannot convert, so the check below catches that as well as a missing host.
    const QByteArray name = ascii ? host.toLatin1() : QUrl::toAce(host.toString());
    if (name.isEmpty())
        return std::nullopt;
    for (const char c : name) {
        if (!isHostCharacter(c))
            return std::nullopt;
    }
    return name;
}

// Tests single characters, not the shape of the address: ":::" passes here.
bool isIpv6Character(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') ||
           c == u':' || c == u'.' || c == u'%';
}

std::optional<quint16> parsePort(QStringView text)
{
    const QByteArray digits = text.toLatin1();
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    unsigned value = 0;
    const auto [end, error] =
        std::from_chars(digits.constData(), digits.constData() + digits.size(), value);
    // An overflow such as 99999999999 comes back as an error, while 0 and 65536 parse and are
    // refused by range. An accepted value therefore fits quint16.
    if (error != std::errc() || end != digits.constData() + digits.size() || value == 0 ||
        value > 65535)
        return std::nullopt;
    return static_cast<quint16>(value);
}

} // namespace

std::optional<HttpUrl> HttpUrl::parse(QStringView url)
{
    const qsizetype schemeEnd = url.indexOf(u"://");
    if (schemeEnd < 0)
        return std::nullopt;
    HttpUrl result;
    const QStringView scheme = url.left(schemeEnd);
    if (scheme.compare(u"https", Qt::CaseInsensitive) == 0)
        result.tls = true;
    else if (scheme.compare(u"http", Qt::CaseInsensitive) != 0)
        return std::nullopt;

    // A copy of its own, since the loop changes it; the views taken below point into it.
    QString rest = url.mid(schemeEnd + 3).toString();
    for (QChar &c : rest) {
        // A backslash in the query is data and stays: "meter\log?f=a\b" becomes "meter/log?f=a\b".
        if (c == u'?' || c == u'#')
            break;
        if (c == u'\\')
            c = u'/';
    }

    qsizetype authorityEnd = 0;
    while (authorityEnd < rest.size() && rest[authorityEnd] != u'/' && rest[authorityEnd] != u'?' &&
           rest[authorityEnd] != u'#')
        ++authorityEnd;
    QStringView authority = QStringView(rest).left(authorityEnd);
    // The last "@" ends the user information: a password may hold one too.
    authority = authority.mid(authority.lastIndexOf(u'@') + 1);

    QStringView hostText;
    QStringView portText;
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        // For "[::1]:8080" close is 4, so the host is "::1", after is ":8080" and the port text
        // "8080".
        hostText = authority.mid(1, close - 1);
        const QStringView after = authority.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(u':'))
            return std::nullopt;
        portText = after.mid(1);
        for (const QChar c : hostText) {
            if (!isIpv6Character(c.unicode()))
                return std::nullopt;
        }
        if (hostText.isEmpty())
            return std::nullopt;
        result.host = hostText.toLatin1();
        result.ipv6Literal = true;
    } else {
        // The first colon splits, so an IPv6 address without brackets fails: "fe80::1" leaves ":1"
        // as its port.
        const qsizetype colon = authority.indexOf(u':');
        hostText = colon < 0 ? authority : authority.left(colon);
        portText = colon < 0 ? QStringView() : authority.mid(colon + 1);
        const std::optional<QByteArray> host = asciiHost(hostText);
        if (!host)
            return std::nullopt;
        result.host = *host;
    }

    const QLatin1StringView defaultPort =
        result.tls ? QLatin1StringView("443") : QLatin1StringView("80");
    if (portText.isEmpty()) {
        result.port = result.tls ? 443 : 80;
    } else {
        const std::optional<quint16> port = parsePort(portText);
        if (!port)
            return std::nullopt;
        result.port = *port;
    }

    result.hostHeader = result.ipv6Literal ? '[' + result.host + ']' : result.host;
    if (!portText.isEmpty() && portText != defaultPort)
        result.hostHeader += ':' + portText.toLatin1();

    QStringView reference = QStringView(rest).mid(authorityEnd);
    // The fragment goes first, as it may hold a "?" itself: "/a#b?c" leaves "/a" and no query.
    if (const qsizetype hash = reference.indexOf(u'#'); hash >= 0)
        reference.truncate(hash);
    const qsizetype question = reference.indexOf(u'?');
    const QStringView path = question < 0 ? reference : reference.left(question);
    const QStringView query = question < 0 ? QStringView() : reference.mid(question + 1);
    result.target = path.isEmpty() ? QByteArray("/") : encodeTarget(path);
    if (!query.isEmpty())
        result.target += '?' + encodeTarget(query);
    return result;
}

} // namespace vellmora
