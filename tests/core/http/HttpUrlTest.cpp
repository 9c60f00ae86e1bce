/*
 * Checks HttpUrl::parse with a table of URLs, comparing the whole result for each row. A row holds
 * the URL text and either the complete HttpUrl it has to yield or no value where parsing has to
 * refuse it. The expected values keep what is needed to connect (host, port, tls, ipv6Literal)
 * apart from what is written into the request (hostHeader, target), since the two can differ for
 * one URL. When a row fails, GoogleTest shows the row and both results through the PrintTo
 * overloads.
 */
#include "HttpUrl.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>
#include <optional>

namespace vellmora {

// Found by GoogleTest through the type's namespace.
void PrintTo(const HttpUrl &url, std::ostream *out)
{
    *out << (url.tls ? "https " : "http ") << url.host.toStdString()
         << (url.ipv6Literal ? " v6" : "") << " port " << url.port << " Host "
         << url.hostHeader.toStdString() << " target " << url.target.toStdString();
}

namespace {

struct UrlCase
{
    // Becomes the last part of the test's name, so it has to be unique in the table and consist of
    // letters, digits and underscores, as GoogleTest demands.
    const char *name;
    QString url;
    // Empty where parse() has to refuse the URL.
    std::optional<HttpUrl> expected;
};

// The name is enough here, because a failed comparison prints the expected and the actual HttpUrl
// itself.
void PrintTo(const UrlCase &c, std::ostream *out)
{
    *out << c.name;
}

// Puts the two flags last with defaults, so that rows for plain http and named hosts can leave
// them out.
HttpUrl http(QByteArray host, quint16 port, QByteArray hostHeader, QByteArray target,
             bool tls = false, bool ipv6 = false)
{
    // Aggregate initialization goes by the order in which HttpUrl declares its members, so a
    // member moved or added there has to be followed here.
    return HttpUrl{tls, std::move(host), ipv6, port, std::move(hostHeader), std::move(target)};
}

class HttpUrlParse : public testing::TestWithParam<UrlCase>
{};

TEST_P(HttpUrlParse, readsWhatTheRequestNeeds)
{
    // Two optionals are equal when both are empty or both hold equal values, so a wrongly refused
    // URL fails the row without an empty optional being read.
    EXPECT_EQ(HttpUrl::parse(GetParam().url), GetParam().expected);
}

using namespace Qt::Literals::StringLiterals;

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpUrlParse,
    testing::Values(UrlCase{"deviceDefault", u"http://gasmeter/data/data_2026-12-15.csv"_s,
                            http("gasmeter", 80, "gasmeter", "/data/data_2026-12-15.csv")},
                    UrlCase{"httpsDefault", u"https://gasmeter/x"_s,
                            http("gasmeter", 443, "gasmeter", "/x", true)},
                    UrlCase{"schemeAnyCase", u"HtTpS://gasmeter/x"_s,
                            http("gasmeter", 443, "gasmeter", "/x", true)},
                    UrlCase{"explicitDefaultPortLeftOut", u"http://gasmeter:80/x"_s,
                            http("gasmeter", 80, "gasmeter", "/x")},
                    UrlCase{"httpPortOnHttps", u"https://gasmeter:80/x"_s,
                            http("gasmeter", 80, "gasmeter:80", "/x", true)},
                    UrlCase{"portAsWritten", u"http://gasmeter:0080/x"_s,
                            http("gasmeter", 80, "gasmeter:0080", "/x")},
                    UrlCase{"emptyPortIsDefault", u"http://gasmeter:/x"_s,
                            http("gasmeter", 80, "gasmeter", "/x")},
                    UrlCase{"hostCaseKept", u"http://GasMeter.local/x"_s,
                            http("GasMeter.local", 80, "GasMeter.local", "/x")},
                    UrlCase{"userAndPasswordDropped", u"http://user:p@ss@gasmeter:8080/x"_s,
                            http("gasmeter", 8080, "gasmeter:8080", "/x")},
                    UrlCase{"ipv6", u"http://[fe80::1]:8080/x"_s,
                            http("fe80::1", 8080, "[fe80::1]:8080", "/x", false, true)},
                    UrlCase{"ipv6DefaultPort", u"http://[::1]/x"_s,
                            http("::1", 80, "[::1]", "/x", false, true)},
                    UrlCase{"noPath", u"http://gasmeter"_s, http("gasmeter", 80, "gasmeter", "/")},
                    UrlCase{"queryWithoutPath", u"http://gasmeter?day=1"_s,
                            http("gasmeter", 80, "gasmeter", "/?day=1")},
                    UrlCase{"emptyQueryLeftOut", u"http://gasmeter/x?"_s,
                            http("gasmeter", 80, "gasmeter", "/x")},
                    UrlCase{"fragmentLeftOut", u"http://gasmeter/x?a=1#b?c"_s,
                            http("gasmeter", 80, "gasmeter", "/x?a=1")},
                    UrlCase{"backslashesAsSlashes", u"http:\\\\gasmeter\\x"_s, std::nullopt},
                    UrlCase{"backslashesAfterScheme", u"http://gasmeter\\logs\\x.csv?p=a\\b"_s,
                            http("gasmeter", 80, "gasmeter", "/logs/x.csv?p=a\\b")},
                    UrlCase{"backslashInFragmentIrrelevant", u"http://gasmeter\\x#a\\b"_s,
                            http("gasmeter", 80, "gasmeter", "/x")},
                    UrlCase{"dotSegmentsKept", u"http://gasmeter/a/../b/./c"_s,
                            http("gasmeter", 80, "gasmeter", "/a/../b/./c")},
                    UrlCase{"percentKept", u"http://gasmeter/a%2Fb?q=%20"_s,
                            http("gasmeter", 80, "gasmeter", "/a%2Fb?q=%20")},
                    UrlCase{"nonAsciiEncoded", u"http://gasmeter/Z\u00e4hler 1?n=\u20ac"_s,
                            http("gasmeter", 80, "gasmeter", "/Z%C3%A4hler%201?n=%E2%82%AC")},
                    UrlCase{"internationalHost", u"http://z\u00e4hler.example/x"_s,
                            http("xn--zhler-gra.example", 80, "xn--zhler-gra.example", "/x")},
                    UrlCase{"noSchemeSeparator", u"gasmeter/x"_s, std::nullopt},
                    UrlCase{"otherScheme", u"ftp://gasmeter/x"_s, std::nullopt},
                    UrlCase{"otherSchemeWithPort", u"ftp://gasmeter:80/x"_s, std::nullopt},
                    UrlCase{"noHost", u"http:///x"_s, std::nullopt},
                    UrlCase{"onlyUser", u"http://user@/x"_s, std::nullopt},
                    UrlCase{"portZero", u"http://gasmeter:0/x"_s, std::nullopt},
                    UrlCase{"portTooLarge", u"http://gasmeter:65536/x"_s, std::nullopt},
                    UrlCase{"portSigned", u"http://gasmeter:+80/x"_s, std::nullopt},
                    UrlCase{"spaceInHost", u"http://gas meter/x"_s, std::nullopt},
                    UrlCase{"lineBreakInHost", u"http://gasmeter\r\nX: y/x"_s, std::nullopt},
                    UrlCase{"unclosedBracket", u"http://[::1/x"_s, std::nullopt},
                    UrlCase{"junkAfterBracket", u"http://[::1]x/x"_s, std::nullopt},
                    UrlCase{"notAnAddressInBrackets", u"http://[gas\r\nmeter]/x"_s, std::nullopt}),
    [](const testing::TestParamInfo<UrlCase> &param) { return param.param.name; });

} // namespace
} // namespace vellmora
