#include "DownloadFile.h"

#include "BodySink.h"
#include "Exceptions.h"
#include "HttpExchange.h"
#include "LoopbackDevice.h"
#include "QtPrinters.h"
#include "SelfSignedCertificate.h"
#include "SystemTexts.h"
#include "TempDir.h"
#include "TransferError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

#ifdef Q_OS_WIN
#include "TemporaryTrustedRoot.h"
#else
#include "ChildProcess.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vellmora {
namespace {

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using test::LoopbackDevice;
using test::Response;

// Every wait in these tests is bounded; a hung download fails the test
// instead of holding it.
constexpr TransferLimits kLimits{2s, 2s};

constexpr char kTarget[] = "/data/data_2026-12-15.csv";

QByteArray requestHead(const QByteArray &target, const QByteArray &host)
{
    return "GET " + target + " HTTP/1.1\r\n" + "Host: " + host + "\r\n" +
           "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n" +
           "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n" + "\r\n";
}

QByteArray chunkedHead(const QByteArray &transferEncoding = "chunked")
{
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: " + transferEncoding + "\r\n\r\n";
}

std::optional<QByteArray> fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

LoopbackDevice::Options tlsOptions(const test::SelfSignedCertificate &identity)
{
    LoopbackDevice::Options options;
    options.certificatePem = identity.certificatePem;
    options.privateKeyPem = identity.privateKeyPem;
    return options;
}

class ByteSink : public BodySink
{
public:
    bool write(QByteArrayView bytes) override
    {
        m_bytes += bytes;
        return true;
    }
    const QByteArray &bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

class DownloadFileTest : public testing::Test
{
protected:
    QString url(QByteArrayView target = kTarget) const
    {
        return device.baseUrl() + QString::fromLatin1(target.sliced(1));
    }
    bool download(const QString &fromUrl) const { return DownloadFile(fromUrl, dest, kLimits); }

    test::TempDir dir;
    LoopbackDevice device;
    // A folder that does not exist yet, as on a first run.
    const QString dest = dir.file(QStringLiteral("Gas/Log/data_2026-12-15.csv"));
};

// --- How each kind of response ends up on disk ------------------------------

struct ResponseCase
{
    const char *name;
    Response response;
    bool answer;
    std::optional<QByteArray> file; // nullopt: no file is left behind
};

void PrintTo(const ResponseCase &c, std::ostream *out)
{
    *out << c.name;
}

class DownloadFileResponses : public DownloadFileTest,
                              public testing::WithParamInterface<ResponseCase>
{};

TEST_P(DownloadFileResponses, answersAndLeavesTheFile)
{
    device.serve(kTarget, GetParam().response);
    device.serve("/data/elsewhere.csv", Response::ok("redirected\n"));

    EXPECT_EQ(download(url()), GetParam().answer);
    EXPECT_EQ(fileBytes(dest), GetParam().file);
    // Nothing else is requested: no redirect is followed, no retry is made.
    EXPECT_EQ(device.requestedTargets(), QList<QByteArray>{kTarget});
}

QByteArray longLine(QByteArray start, qsizetype lengthBeforeLineFeed)
{
    start.append(lengthBeforeLineFeed - start.size() - 1, 'x');
    return start + "\r\n";
}

const QByteArray kDay = "2026-12-15T00:01:00,main,4711.253,0.004,no error\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadFileResponses,
    testing::Values(
        ResponseCase{"ok", Response::ok(kDay), true, kDay},
        ResponseCase{"okEmpty", Response::ok(""), true, ""},
        ResponseCase{"noContent", Response::status(204), true, ""},
        ResponseCase{"okHttp10", Response::raw("HTTP/1.0 200 OK\r\n\r\n" + kDay), true, kDay},
        ResponseCase{"okStatusCutAtDot", Response::raw("HTTP/1.1 200.0 OK\r\n\r\n" + kDay), true,
                     kDay},
        ResponseCase{"okHtmlBody", Response::ok("<html><p>day</p></html>", "text/html"), true,
                     "<html><p>day</p></html>"},
        ResponseCase{
            "okGzipStoredCompressed",
            Response::raw(
                "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                QByteArray::number(test::fixture(QStringLiteral("download/day.csv.gz")).size()) +
                "\r\n\r\n" + test::fixture(QStringLiteral("download/day.csv.gz"))),
            true, test::fixture(QStringLiteral("download/day.csv.gz"))},
        ResponseCase{"okLargeBodyInPieces",
                     Response::raw("HTTP/1.1 200 OK\r\nContent-Length: 3000000\r\n\r\n")
                         .then(QByteArray(1'000'000, 'a'))
                         .pause(20ms)
                         .then(QByteArray(1'000'000, 'b'))
                         .pause(20ms)
                         .then(QByteArray(1'000'000, 'c')),
                     true,
                     QByteArray(1'000'000, 'a') + QByteArray(1'000'000, 'b') +
                         QByteArray(1'000'000, 'c')},
        ResponseCase{"okFromASlowDevice", Response::ok(kDay).after(300ms), true, kDay},
        ResponseCase{"continueThenOk",
                     Response::raw("HTTP/1.1 100 Continue\r\n\r\n")
                         .pause(20ms)
                         .then("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"),
                     true, "abc"},
        ResponseCase{"continueThenNotFound",
                     Response::raw("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\n"
                                   "Content-Length: 4\r\n\r\ngone"),
                     false, std::nullopt},
        ResponseCase{
            "switchingProtocols",
            Response::raw("HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n" + kDay), false,
            std::nullopt},
        ResponseCase{"processingThenOk",
                     Response::raw("HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 200 OK\r\n"
                                   "Content-Length: 3\r\n\r\nabc"),
                     false, std::nullopt},
        ResponseCase{"earlyHintsThenOk",
                     Response::raw("HTTP/1.1 103 Early Hints\r\n\r\nHTTP/1.1 200 OK\r\n"
                                   "Content-Length: 3\r\n\r\nabc"),
                     false, std::nullopt},
        ResponseCase{"notFoundWithBody", Response::status(404, "<html>No such day</html>"), false,
                     std::nullopt},
        ResponseCase{"movedPermanently",
                     Response::raw("HTTP/1.1 301 Moved Permanently\r\nLocation: "
                                   "/data/elsewhere.csv\r\nContent-Length: 5\r\n\r\nmoved"),
                     false, std::nullopt},
        ResponseCase{"found",
                     Response::raw("HTTP/1.1 302 Found\r\nLocation: /data/elsewhere.csv\r\n"
                                   "Content-Length: 0\r\n\r\n"),
                     false, std::nullopt},
        ResponseCase{"notModified", Response::status(304), false, std::nullopt},
        ResponseCase{"unauthorized",
                     Response::raw("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic "
                                   "realm=\"meter\"\r\nContent-Length: 6\r\n\r\ndenied"),
                     false, std::nullopt},
        ResponseCase{"proxyAuthenticationRequired", Response::status(407, "proxy"), false,
                     std::nullopt},
        ResponseCase{"serverErrorWithLongBody", Response::status(500, QByteArray(200'000, 'e')),
                     false, std::nullopt},
        ResponseCase{"statusWithoutNumber", Response::raw("HTTP/1.1 OK\r\n\r\n" + kDay), false,
                     std::nullopt},
        ResponseCase{"headCutOff",
                     Response::raw("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n").close(), false,
                     std::nullopt},
        ResponseCase{"nothingAtAll", Response::raw("").close(), false, std::nullopt},
        ResponseCase{"statusLineTooLong",
                     Response::raw(longLine("HTTP/1.1 200 OK ", 16385) + "\r\n" + kDay), false,
                     std::nullopt},
        ResponseCase{"headerLineTooLong",
                     Response::raw("HTTP/1.1 200 OK\r\n" + longLine("X-Pad: ", 16385) +
                                   "Content-Length: 3\r\n\r\nabc"),
                     false, std::nullopt},
        ResponseCase{"headerLineAtTheLimit",
                     Response::raw("HTTP/1.1 200 OK\r\n" + longLine("X-Pad: ", 16384) +
                                   "Content-Length: 3\r\n\r\nabc"),
                     true, "abc"},
        // A day file cut short must not pass for the whole day.
        ResponseCase{"contentLengthClosedEarly",
                     Response::raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + kDay).close(),
                     false, std::nullopt},
        ResponseCase{"contentLengthClosedAfterAPause",
                     Response::raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + kDay)
                         .pause(100ms)
                         .close(),
                     false, std::nullopt},
        ResponseCase{"contentLengthReset",
                     Response::raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + kDay)
                         .pause(100ms)
                         .reset(),
                     false, std::nullopt},
        ResponseCase{"contentLengthZero",
                     Response::raw("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"), true, ""},
        ResponseCase{"untilClose", Response::raw("HTTP/1.1 200 OK\r\n\r\n" + kDay).close(), true,
                     kDay},
        ResponseCase{"untilReset",
                     Response::raw("HTTP/1.1 200 OK\r\n\r\n" + kDay).pause(100ms).reset(), true,
                     kDay},
        ResponseCase{"chunked",
                     Response::raw(chunkedHead() + "4\r\nday \r\n5\r\ndata\n\r\n0\r\n\r\n"), true,
                     "day data\n"},
        ResponseCase{"chunkedUpperCase",
                     Response::raw(chunkedHead("CHUNKED") + "3\r\nabc\r\n0\r\n\r\n"), true, "abc"},
        ResponseCase{"chunkedAfterAnotherCoding",
                     Response::raw(chunkedHead("identity, Chunked") + "3\r\nabc\r\n0\r\n\r\n"),
                     true, "abc"},
        ResponseCase{"chunkedWithExtensionsAndTrailer",
                     Response::raw(chunkedHead() + "A;name=value\r\n0123456789\r\n2 ; x\r\nab\r\n"
                                                   "0;last\r\nX-Checksum: 1\r\nX-More: 2\r\n\r\n"),
                     true, "0123456789ab"},
        ResponseCase{"chunkedBeforeContentLength",
                     Response::raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: "
                                   "chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"),
                     true, "hello"},
        ResponseCase{"chunkedInPieces",
                     Response::raw(chunkedHead() + "1")
                         .pause(20ms)
                         .then("0\r\n0123456")
                         .pause(20ms)
                         .then("789abcdef\r")
                         .pause(20ms)
                         .then("\n0\r\n")
                         .pause(20ms)
                         .then("\r\n"),
                     true, "0123456789abcdef"},
        ResponseCase{"chunkedClosedEarly", Response::raw(chunkedHead() + "10\r\nonly part").close(),
                     false, std::nullopt},
        ResponseCase{"chunkedWithoutLastChunk",
                     Response::raw(chunkedHead() + "3\r\nabc\r\n").close(), false, std::nullopt},
        ResponseCase{"chunkedResetBeforeLastChunk",
                     Response::raw(chunkedHead() + "3\r\nabc\r\n").pause(100ms).reset(), false,
                     std::nullopt},
        ResponseCase{"chunkSizeNotHex", Response::raw(chunkedHead() + "zz\r\nabc\r\n0\r\n\r\n"),
                     false, std::nullopt},
        ResponseCase{"chunkSizeLineTooLong",
                     Response::raw(chunkedHead() + longLine("3;", 16385) + "abc\r\n0\r\n\r\n"),
                     false, std::nullopt},
        ResponseCase{"chunkSizeLineAtTheLimit",
                     Response::raw(chunkedHead() + longLine("3;", 16384) + "abc\r\n0\r\n\r\n"),
                     true, "abc"}),
    [](const testing::TestParamInfo<ResponseCase> &param) { return param.param.name; });

// --- Why a download failed -------------------------------------------------

struct ReasonCase
{
    const char *name;
    Response response;
    std::optional<QString> reason; // nullopt: any text but an empty one
};

void PrintTo(const ReasonCase &c, std::ostream *out)
{
    *out << c.name;
}

class DownloadFileReasons : public DownloadFileTest, public testing::WithParamInterface<ReasonCase>
{};

TEST_P(DownloadFileReasons, sayWhyAndThatTheDeviceWasReached)
{
    device.serve(kTarget, GetParam().response);
    DownloadFailure failure{u"stale"_s, true};

    const bool answer = DownloadFile(url(), dest, kLimits, {}, &failure);

    EXPECT_EQ(answer, GetParam().reason == QString());
    if (GetParam().reason)
        EXPECT_EQ(failure.reason, *GetParam().reason);
    else
        EXPECT_FALSE(failure.reason.isEmpty());
    EXPECT_FALSE(failure.deviceUnreachable);
    EXPECT_EQ(QFileInfo::exists(dest), answer);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadFileReasons,
    testing::Values(
        ReasonCase{"okGivesNone", Response::ok(kDay), QString()},
        ReasonCase{"notFound", Response::status(404, "<html>No such day</html>"), u"HTTP 404"_s},
        ReasonCase{"serverErrorAfterContinue",
                   Response::raw("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 500 Internal Server "
                                 "Error\r\nContent-Length: 0\r\n\r\n"),
                   u"HTTP 500"_s},
        ReasonCase{"statusWithoutNumber", Response::raw("HTTP/1.1 OK\r\n\r\n" + kDay),
                   std::nullopt},
        ReasonCase{"resetInTheBody",
                   Response::raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + kDay)
                       .pause(100ms)
                       .reset(),
                   std::nullopt},
        ReasonCase{"nothingAtAll", Response::raw("").close(), std::nullopt}),
    [](const testing::TestParamInfo<ReasonCase> &param) { return param.param.name; });

TEST(DownloadFileUnreachable, refusedConnectionSaysSoAtOnce)
{
    for (const bool ipv6 : {false, true}) {
        // A port on which nothing listens any more refuses connections.
        const QString base = [&] {
            LoopbackDevice::Options options;
            options.ipv6 = ipv6;
            return LoopbackDevice(options).baseUrl();
        }();
        const QString where = base.mid(7).chopped(1); // "127.0.0.1:PORT", "[::1]:PORT"
        test::TempDir dir;
        DownloadFailure failure;

        EXPECT_FALSE(
            DownloadFile(base + u"data/x.csv"_s, dir.file(u"x.csv"_s), kLimits, {}, &failure));
        EXPECT_EQ(failure.reason, u"could not connect to "_s + where);
        EXPECT_TRUE(failure.deviceUnreachable);
        EXPECT_FALSE(QFileInfo::exists(dir.file(u"x.csv"_s)));
    }
}

TEST_F(DownloadFileTest, unusableUrlIsNoUnreachableDevice)
{
    DownloadFailure failure;
    EXPECT_FALSE(DownloadFile(u"ftp://127.0.0.1/x.csv"_s, dest, kLimits, {}, &failure));
    EXPECT_EQ(failure.reason, u"Unusable URL: ftp://127.0.0.1/x.csv"_s);
    EXPECT_FALSE(failure.deviceUnreachable);
}

// --- The request as it goes out --------------------------------------------

struct RequestCase
{
    const char *name;
    bool ipv6;
    const char *url;   // %1: the device's port
    QByteArray target; // in the request line
    QByteArray host;   // %1: the device's port
};

void PrintTo(const RequestCase &c, std::ostream *out)
{
    *out << c.name;
}

class DownloadFileRequest : public testing::TestWithParam<RequestCase>
{};

TEST_P(DownloadFileRequest, sendsExactlyTheRequestHead)
{
    const RequestCase &c = GetParam();
    std::optional<LoopbackDevice> device;
    try {
        LoopbackDevice::Options options;
        options.ipv6 = c.ipv6;
        device.emplace(options);
    } catch (const std::runtime_error &) {
        GTEST_SKIP() << "this machine has no IPv6 loopback address";
    }
    const QByteArray port = QByteArray::number(device->port());
    device->serve(c.target, Response::ok(kDay));
    test::TempDir dir;

    const QString url = QString::fromUtf8(c.url).arg(device->port());
    EXPECT_TRUE(DownloadFile(url, dir.file(QStringLiteral("day.csv")), kLimits));
    EXPECT_EQ(device->requests(),
              QList<QByteArray>{requestHead(c.target, QByteArray(c.host).replace("%1", port))});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadFileRequest,
    testing::Values(
        RequestCase{"withPort", false, "http://127.0.0.1:%1/data/data_2026-12-15.csv",
                    "/data/data_2026-12-15.csv", "127.0.0.1:%1"},
        RequestCase{"userAndPasswordNotSent", false,
                    "http://meter:s3cr%40t@127.0.0.1:%1/data/data_2026-12-15.csv",
                    "/data/data_2026-12-15.csv", "127.0.0.1:%1"},
        RequestCase{"schemeInCapitals", false, "HTTP://127.0.0.1:%1/data/x.csv", "/data/x.csv",
                    "127.0.0.1:%1"},
        RequestCase{"backslashesBeforeQuery", false,
                    "http://127.0.0.1:%1\\data\\x.csv?dir=a\\b#part\\c", "/data/x.csv?dir=a\\b",
                    "127.0.0.1:%1"},
        RequestCase{"noPathAndFragmentLeftOut", false, "http://127.0.0.1:%1#top", "/",
                    "127.0.0.1:%1"},
        RequestCase{"nothingPercentEncoded", false, "http://127.0.0.1:%1/a%20b/c%2Fd.csv?x=%41",
                    "/a%20b/c%2Fd.csv?x=%41", "127.0.0.1:%1"},
        RequestCase{"nonAsciiPercentEncoded", false, "http://127.0.0.1:%1/Z\u00e4hler/a b.csv",
                    "/Z%C3%A4hler/a%20b.csv", "127.0.0.1:%1"},
        RequestCase{"localhostResolvedToIpv4", false, "http://localhost:%1/data/x.csv",
                    "/data/x.csv", "localhost:%1"},
        RequestCase{"ipv6Literal", true, "http://[::1]:%1/data/x.csv", "/data/x.csv", "[::1]:%1"}),
    [](const testing::TestParamInfo<RequestCase> &param) { return param.param.name; });

// The default port cannot be bound by a test, so the exchange is pointed at
// the device underneath: the host names are neither resolved nor reached, and
// what goes over the wire is the same.
TEST(HttpExchangeRequest, leavesTheDefaultPortOutOfTheHostHeader)
{
    struct Case
    {
        const char *url;
        QByteArray host;
    };
    for (const Case &c : {Case{"http://gasmeter/data/x.csv", "gasmeter"},
                          Case{"http://gasmeter:80/data/x.csv", "gasmeter"},
                          Case{"http://gasmeter:8080/data/x.csv", "gasmeter:8080"},
                          Case{"http://user:pw@GasMeter/data/x.csv", "GasMeter"}}) {
        LoopbackDevice device;
        device.serve("/data/x.csv", Response::ok(kDay));
        HttpExchange exchange(QString::fromLatin1(c.url), kLimits);
        exchange.connectTo("127.0.0.1:" + QByteArray::number(device.port()));
        ByteSink sink;
        exchange.get(sink);
        EXPECT_EQ(sink.bytes(), kDay) << c.url;
        EXPECT_EQ(device.requests(), QList<QByteArray>{requestHead("/data/x.csv", c.host)})
            << c.url;
    }
}

// The file is deleted after a failure anyway; this shows that not even the
// first bytes of a refused body were handed on.
TEST(HttpExchangeBody, handsNothingOfARefusedResponseOn)
{
    for (const Response &refused :
         {Response::status(404, "<html>No such day</html>"),
          Response::status(500, QByteArray(100'000, 'e')),
          Response::raw("HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 5\r\n\r\nmoved"),
          Response::raw("HTTP/1.1 101 Switching Protocols\r\n\r\n" + kDay),
          Response::raw("HTTP/1.1 200 OK\r\n" + QByteArray(20'000, 'x') + "\r\n\r\n" + kDay)}) {
        LoopbackDevice device;
        device.serve("/x.csv", refused);
        HttpExchange exchange(device.baseUrl() + u"x.csv"_s, kLimits);
        ByteSink sink;
        EXPECT_THROW(exchange.get(sink), ETransferError);
        EXPECT_EQ(sink.bytes(), QByteArray());
    }
}

TEST_F(DownloadFileTest, offersNoCredentialsWhenAsked)
{
    device.serve(kTarget, Response::raw("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic "
                                        "realm=\"meter\"\r\nContent-Length: 6\r\n\r\ndenied"));
    const QString withCredentials =
        u"http://meter:secret@127.0.0.1:%1/data/data_2026-12-15.csv"_s.arg(device.port());

    EXPECT_FALSE(download(withCredentials));
    EXPECT_FALSE(QFileInfo::exists(dest));
    // One request, and it carries no Authorization.
    EXPECT_EQ(device.requests(), QList<QByteArray>{requestHead(
                                     kTarget, "127.0.0.1:" + QByteArray::number(device.port()))});
}

TEST_F(DownloadFileTest, ignoresProxySettingsInTheEnvironment)
{
    LoopbackDevice proxy;
    proxy.serve(url().toLatin1(), Response::ok("from the proxy\n"));
    device.serve(kTarget, Response::ok(kDay));
    const QByteArray proxyUrl = proxy.baseUrl().toLatin1();
    const char *const variables[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                     "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};
    for (const char *variable : variables)
        qputenv(variable, proxyUrl);
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");

    const bool answer = download(url());

    for (const char *variable : variables)
        qunsetenv(variable);
    EXPECT_TRUE(answer);
    EXPECT_EQ(fileBytes(dest), kDay);
    EXPECT_EQ(proxy.connectionCount(), 0);
}

// --- URLs that are never fetched -------------------------------------------

struct UrlCase
{
    const char *name;
    const char *url; // %1: the device's port
};

void PrintTo(const UrlCase &c, std::ostream *out)
{
    *out << c.name;
}

class DownloadFileUnusableUrl : public DownloadFileTest, public testing::WithParamInterface<UrlCase>
{};

TEST_P(DownloadFileUnusableUrl, failsBeforeConnectingAndRemovesTheFile)
{
    device.serve(kTarget, Response::ok(kDay));
    const QString unusable =
        QString::fromLatin1(GetParam().url).replace(u"%1"_s, QString::number(device.port()));

    EXPECT_FALSE(download(unusable));
    EXPECT_FALSE(QFileInfo::exists(dest));
    // The folder was made before the transfer began.
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("Gas/Log"))).isDir());
    EXPECT_EQ(device.connectionCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadFileUnusableUrl,
    testing::Values(UrlCase{"noScheme", "127.0.0.1:%1/data/data_2026-12-15.csv"},
                    UrlCase{"oneSlash", "http:/127.0.0.1:%1/data/data_2026-12-15.csv"},
                    UrlCase{"ftp", "ftp://127.0.0.1:%1/data/data_2026-12-15.csv"},
                    UrlCase{"gopher", "gopher://127.0.0.1:%1/data/data_2026-12-15.csv"},
                    UrlCase{"noHost", "http:///data/data_2026-12-15.csv"},
                    UrlCase{"portNotANumber", "http://127.0.0.1:%1x/data/data_2026-12-15.csv"},
                    UrlCase{"portTooLarge", "http://127.0.0.1:70000/data/data_2026-12-15.csv"},
                    UrlCase{"lineBreakInHost", "http://127.0.0.1\r\nX-Injected: 1:%1/data.csv"},
                    UrlCase{"empty", ""}),
    [](const testing::TestParamInfo<UrlCase> &param) { return param.param.name; });

// --- https -----------------------------------------------------------------

TEST(DownloadFileTls, refusesACertificateNoSystemTrusts)
{
    const auto identity = test::SelfSignedCertificate::create("IP:127.0.0.1,DNS:localhost");
    LoopbackDevice device(tlsOptions(identity));
    device.serve(kTarget, Response::ok(kDay));
    test::TempDir dir;
    const QString dest = dir.file(QStringLiteral("day.csv"));

    EXPECT_FALSE(DownloadFile(device.baseUrl() + u"data/data_2026-12-15.csv"_s, dest, kLimits));
    EXPECT_FALSE(QFileInfo::exists(dest));
    EXPECT_TRUE(device.requests().isEmpty());
}

#ifdef Q_OS_WIN
// Without a PEM file the roots are Windows' own, its "ROOT" certificate store:
// a certificate there is trusted, for the names it holds only.
TEST(DownloadFileTls, trustsWindowsOwnRootsForTheNamesTheyHold)
{
    struct Case
    {
        QByteArray subjectAltNames;
        bool answer;
    };
    for (const Case &c : {Case{"DNS:gasmeter", false}, Case{"IP:127.0.0.1", true}}) {
        SCOPED_TRACE(c.subjectAltNames.toStdString());
        const auto identity = test::SelfSignedCertificate::create(c.subjectAltNames);
        const test::TemporaryTrustedRoot trusted(identity.certificatePem);
        if (c.answer && !trusted.held())
            GTEST_SKIP() << "this system's ROOT store does not keep an added root (Wine)";
        LoopbackDevice device(tlsOptions(identity));
        device.serve(kTarget, Response::ok(kDay));
        test::TempDir dir;
        const QString dest = dir.file(QStringLiteral("day.csv"));

        EXPECT_EQ(DownloadFile(device.baseUrl() + u"data/data_2026-12-15.csv"_s, dest, kLimits),
                  c.answer);
        EXPECT_EQ(fileBytes(dest), c.answer ? std::optional(kDay) : std::nullopt);
        EXPECT_EQ(device.requests().size(), c.answer ? 1 : 0);
    }
}
#endif

struct TlsCase
{
    const char *name;
    QByteArray subjectAltNames;
    const char *host;
    bool answer;
};

void PrintTo(const TlsCase &c, std::ostream *out)
{
    *out << c.name;
}

class HttpExchangeTls : public testing::TestWithParam<TlsCase>
{};

// With the test's certificate as the only trusted one, the name check is
// what decides.
TEST_P(HttpExchangeTls, verifiesTheCertificateAgainstTheUrlsHost)
{
    const TlsCase &c = GetParam();
    const auto identity = test::SelfSignedCertificate::create(c.subjectAltNames);
    test::TempDir dir;
    const QString trusted = dir.write(QStringLiteral("trusted.pem"), identity.certificatePem);
    LoopbackDevice device(tlsOptions(identity));
    device.serve("/data/x.csv", Response::ok(kDay));

    HttpExchange exchange(QStringLiteral("https://%1:%2/data/x.csv")
                              .arg(QLatin1StringView(c.host))
                              .arg(device.port()),
                          kLimits, TlsRoots::only(trusted));
    ByteSink sink;
    bool answer = true;
    try {
        exchange.get(sink);
    } catch (const ETransferError &) {
        answer = false;
    }
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(sink.bytes(), c.answer ? kDay : QByteArray());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpExchangeTls,
    testing::Values(TlsCase{"address", "IP:127.0.0.1", "127.0.0.1", true},
                    TlsCase{"name", "DNS:localhost", "localhost", true},
                    TlsCase{"otherName", "DNS:gasmeter", "localhost", false},
                    TlsCase{"otherAddress", "IP:127.0.0.2", "127.0.0.1", false}),
    [](const testing::TestParamInfo<TlsCase> &param) { return param.param.name; });

// A run reads its roots once: what the PEM file holds later counts only for
// roots read anew, and the checks of each handshake stay as they were.
TEST(DownloadFileTls, readsTheRootsOnceAndStillChecksEveryHandshake)
{
    const auto identity = test::SelfSignedCertificate::create("IP:127.0.0.1");
    const auto stranger = test::SelfSignedCertificate::create("IP:127.0.0.1");
    LoopbackDevice device(tlsOptions(identity));
    device.serve(kTarget, Response::ok(kDay));
    test::TempDir dir;
    const QString pem = dir.write(QStringLiteral("roots.pem"), identity.certificatePem);
    const QString dest = dir.file(QStringLiteral("day.csv"));
    const QString byAddress = device.baseUrl() + u"data/data_2026-12-15.csv"_s;
    QString byName = byAddress;
    byName.replace(u"127.0.0.1"_s, u"localhost"_s);

    const TlsRoots roots = TlsRoots::only(pem);
    EXPECT_TRUE(DownloadFile(byAddress, dest, kLimits, roots));
    EXPECT_EQ(fileBytes(dest), kDay);

    dir.write(QStringLiteral("roots.pem"), stranger.certificatePem);
    EXPECT_TRUE(DownloadFile(byAddress, dest, kLimits, roots)) << "the roots were read again";
    // The certificate names only the address.
    EXPECT_FALSE(DownloadFile(byName, dest, kLimits, roots));
    EXPECT_FALSE(QFileInfo::exists(dest));

    // Read anew, the changed file trusts only the stranger.
    EXPECT_FALSE(DownloadFile(byAddress, dest, kLimits, TlsRoots::only(pem)));
    EXPECT_EQ(device.requests().size(), 2);
}

TEST(DownloadFileTls, refusesEveryDownloadWhenTheRootsCannotBeRead)
{
    const auto identity = test::SelfSignedCertificate::create("IP:127.0.0.1");
    LoopbackDevice device(tlsOptions(identity));
    device.serve(kTarget, Response::ok(kDay));
    test::TempDir dir;
    const TlsRoots roots = TlsRoots::only(dir.file(QStringLiteral("missing.pem")));

    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_FALSE(DownloadFile(device.baseUrl() + u"data/data_2026-12-15.csv"_s,
                                  dir.file(QStringLiteral("day.csv")), kLimits, roots));
    EXPECT_TRUE(device.requests().isEmpty());
}

// --- Time limits -----------------------------------------------------------

struct SilenceCase
{
    const char *name;
    QByteArray before; // what comes before the device falls silent
};

void PrintTo(const SilenceCase &c, std::ostream *out)
{
    *out << c.name;
}

class DownloadFileSilence : public DownloadFileTest, public testing::WithParamInterface<SilenceCase>
{};

TEST_P(DownloadFileSilence, givesUpWithinTheSilenceBound)
{
    device.serve(kTarget, Response::raw(GetParam().before).pause(20s));
    const TransferLimits limits{2s, 300ms};

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(DownloadFile(url(), dest, limits));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(QFileInfo::exists(dest));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadFileSilence,
    testing::Values(SilenceCase{"beforeTheHead", ""},
                    SilenceCase{"inTheHead", "HTTP/1.1 200 OK\r\nContent-Le"},
                    SilenceCase{"inTheBody",
                                "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + kDay},
                    SilenceCase{"inAChunk", chunkedHead() + "100\r\n" + kDay}),
    [](const testing::TestParamInfo<SilenceCase> &param) { return param.param.name; });

TEST_F(DownloadFileTest, waitsAsLongAsBytesKeepComing)
{
    // Two seconds in all, never more than 200 ms without a byte.
    Response slow = Response::raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n");
    for (int i = 0; i < 10; ++i)
        slow.pause(200ms).then(QByteArray(1, char('0' + i)));
    device.serve(kTarget, slow);

    EXPECT_TRUE(DownloadFile(url(), dest, TransferLimits{2s, 1200ms}));
    EXPECT_EQ(fileBytes(dest), "0123456789");
}

// A listener whose queue is full and that never accepts drops further
// connection attempts, so connecting hangs as with a dead host. Winsock
// refuses them instead; permission bits and the children that give up root's
// rights are POSIX's too.
#ifndef Q_OS_WIN
TEST(DownloadFileConnect, givesUpWhenConnectingHangs)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(filler, reinterpret_cast<sockaddr *>(&address), length);
        fillers.push_back(filler);
    }
    test::TempDir dir;
    const QString dest = dir.file(QStringLiteral("day.csv"));

    const auto start = std::chrono::steady_clock::now();
    DownloadFailure failure;
    EXPECT_FALSE(
        DownloadFile(QStringLiteral("http://127.0.0.1:%1/day.csv").arg(ntohs(address.sin_port)),
                     dest, TransferLimits{500ms, 20s}, {}, &failure));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(QFileInfo::exists(dest));
    // No connection was made: a run does not ask this device again.
    EXPECT_EQ(failure.reason,
              u"could not connect to 127.0.0.1:%1 within 500 ms"_s.arg(ntohs(address.sin_port)));
    EXPECT_TRUE(failure.deviceUnreachable);
    for (const int filler : fillers)
        ::close(filler);
    ::close(listener);
}
#endif

// --- The destination file --------------------------------------------------

TEST_F(DownloadFileTest, replacesAnExistingFile)
{
    dir.write(QStringLiteral("Gas/Log/data_2026-12-15.csv"), QByteArray(10'000, 'o'));
    device.serve(kTarget, Response::ok(kDay));

    EXPECT_TRUE(download(url()));
    EXPECT_EQ(fileBytes(dest), kDay);
}

TEST_F(DownloadFileTest, emptiesAnExistingFileAtTheStartAndDeletesItAfterAFailure)
{
    dir.write(QStringLiteral("Gas/Log/data_2026-12-15.csv"), "an older copy\n");
    device.serve(
        kTarget,
        Response::raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n").pause(1500ms).reset());

    auto running = std::async(std::launch::async, [&] { return download(url()); });
    ASSERT_TRUE(device.waitForRequests(1, 5s));
    // By its size: Windows lets no one open a file while it is written.
    EXPECT_TRUE(QFileInfo::exists(dest));
    EXPECT_EQ(QFileInfo(dest).size(), 0);
    EXPECT_FALSE(running.get());
    EXPECT_FALSE(QFileInfo::exists(dest));
}

TEST_F(DownloadFileTest, keepsOtherWritersOutWhileTheFileIsWritten)
{
    device.serve(kTarget, Response::raw("HTTP/1.1 200 OK\r\nContent-Length: " +
                                        QByteArray::number(kDay.size()) + "\r\n\r\n")
                              .then(kDay.left(20))
                              .pause(1000ms)
                              .then(kDay.mid(20)));

    auto running = std::async(std::launch::async, [&] { return download(url()); });
    ASSERT_TRUE(device.waitForRequests(1, 5s));
    // A second download into the same file is refused and leaves it alone.
    try {
        DownloadFile(url(QByteArrayView("/other.csv")), dest, kLimits);
        ADD_FAILURE() << "the second download was let in";
    } catch (const EFCreateError &error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("Cannot create file \"%1\". %2").arg(dest, test::inUseText()));
    }
    EXPECT_TRUE(running.get());
    EXPECT_EQ(fileBytes(dest), kDay);
    EXPECT_EQ(device.requestedTargets(), QList<QByteArray>{kTarget});
}

TEST_F(DownloadFileTest, createsEveryMissingFolder)
{
    device.serve(kTarget, Response::ok(kDay));
    const QString deep = dir.file(QStringLiteral("a/b/c/d/day.csv"));

    EXPECT_TRUE(DownloadFile(url(), deep, kLimits));
    EXPECT_EQ(fileBytes(deep), kDay);
}

TEST_F(DownloadFileTest, refusesAPathWithoutFolderAndTouchesNothing)
{
    device.serve(kTarget, Response::ok(kDay));
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());
    try {
        DownloadFile(url(), QStringLiteral("data_2026-12-15.csv"), kLimits);
        ADD_FAILURE() << "no exception";
    } catch (const EInOutError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Unable to create directory"));
        EXPECT_EQ(error.ErrorCode(), 3);
    }
    QDir::setCurrent(before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(device.connectionCount(), 0);
}

#ifndef Q_OS_WIN
struct CreateFailureCase
{
    const char *name;
    const char *destination; // below the test folder, which is the current folder
    const char *systemText;
};

void PrintTo(const CreateFailureCase &c, std::ostream *out)
{
    *out << c.name;
}

class DownloadFileCreateFailure : public DownloadFileTest,
                                  public testing::WithParamInterface<CreateFailureCase>
{};

TEST_P(DownloadFileCreateFailure, raisesWithTheAbsolutePathAndTheSystemsText)
{
    const CreateFailureCase &c = GetParam();
    device.serve(kTarget, Response::ok(kDay));
    dir.write(QStringLiteral("blocker"), "a file where a folder should be\n");
    dir.write(QStringLiteral("Log/readonly.csv"), "kept\n");
    QFile::setPermissions(dir.file(QStringLiteral("Log/readonly.csv")), QFile::ReadOwner);
    QDir().mkpath(dir.file(QStringLiteral("Log/folder.csv")));
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());

    try {
        DownloadFile(url(), QString::fromLatin1(c.destination), kLimits);
        ADD_FAILURE() << "no exception";
    } catch (const EFCreateError &error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("Cannot create file \"%1\". %2")
                      .arg(dir.file(QString::fromLatin1(c.destination).remove(u"./"_s)),
                           QString::fromLatin1(c.systemText)));
    }
    QDir::setCurrent(before);
    EXPECT_EQ(fileBytes(dir.file(QStringLiteral("Log/readonly.csv"))), "kept\n");
    EXPECT_EQ(device.connectionCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadFileCreateFailure,
    testing::Values(CreateFailureCase{"folderIsAFile", "./blocker/day.csv", "Not a directory"},
                    CreateFailureCase{"pathIsAFolder", "./Log/folder.csv", "Is a directory"},
                    CreateFailureCase{"readOnlyFile", "./Log/readonly.csv", "Permission denied"}),
    [](const testing::TestParamInfo<CreateFailureCase> &param) { return param.param.name; });

// Permission bits do not stop root, so the attempt runs in a child that has
// given up its privileges.
TEST(DownloadFileCreate, isRefusedInAFolderWithoutWriteAccess)
{
    test::TempDir dir;
    const QString folder = dir.file(QStringLiteral("locked"));
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                      QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString dest = folder + u"/day.csv"_s;

    const QString answer = test::runInChild(
        [&] {
            try {
                DownloadFile(QStringLiteral("http://127.0.0.1:9/day.csv"), dest, kLimits);
            } catch (const EFCreateError &error) {
                return error.message();
            }
            return QStringLiteral("no failure");
        },
        {.unprivileged = true});
    EXPECT_EQ(answer, QStringLiteral("Cannot create file \"%1\". Permission denied").arg(dest));
    EXPECT_FALSE(QFileInfo::exists(dest));
}
#endif

} // namespace
} // namespace vellmora

namespace vellmora {
namespace {

// A disk that fills while the day file arrives: the download fails and what
// had been written of the file is removed.
#ifndef Q_OS_WIN
TEST(DownloadFileFault, aDiskThatFillsDuringTheTransferAnswersFalseAndLeavesNoFile)
{
    test::LoopbackDevice device;
    device.serve("/data/day.csv", test::Response::ok(QByteArray(256 * 1024, 'x')));
    test::TempDir dir;
    const QString dest = dir.file(QStringLiteral("Log/day.csv"));

    const QString answer = test::runInChild(
        [&] {
            return DownloadFile(device.baseUrl() + QStringLiteral("data/day.csv"), dest, kLimits)
                       ? QStringLiteral("true")
                       : QStringLiteral("false");
        },
        {.maxFileSize = 64 * 1024});

    EXPECT_EQ(answer, QStringLiteral("false"));
    EXPECT_FALSE(QFileInfo::exists(dest));
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("Log"))).isDir());
}
#endif

} // namespace
} // namespace vellmora
