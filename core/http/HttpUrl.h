#pragma once

#include <QByteArray>
#include <QStringView>
#include <optional>

namespace vellmora {

// An http or https URL read into what a request needs. Reading follows how
// users type device addresses: backslashes before the query count as
// slashes, the scheme may be in any letter case, a user name and password
// are dropped (they are never sent), and the fragment is left out.
struct HttpUrl
{
    bool tls = false;         // https
    QByteArray host;          // without brackets; a non-ASCII name in its ACE form
    bool ipv6Literal = false; // the host was given in square brackets
    quint16 port = 0;
    QByteArray hostHeader; // the Host header's value
    QByteArray target;     // path and query, as the request line carries them

    // The URL, or nothing when it has no "://", another scheme than http or
    // https, no host, or a port that is not a number from 1 to 65535.
    // Characters outside printable ASCII in path and query are sent
    // percent-encoded as UTF-8; everything else is sent as it stands.
    static std::optional<HttpUrl> parse(QStringView url);

    bool operator==(const HttpUrl &) const = default;
};

} // namespace vellmora
