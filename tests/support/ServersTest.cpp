/*
 * Checks the test servers themselves, by running real ones and talking to them over loopback. The
 * broker tests publish retained messages and read them back with a new client; the database tests
 * write one old point over HTTP and compare what the server gives back. Most of the tests hold the
 * server in an optional, so that they can destroy it midway and then see that its port is free
 * again.
 */
#include "InfluxDbServer.h"
#include "LoopbackHttp.h"
#include "MosquittoBroker.h"
#include "MqttRetainedReader.h"
#include "QtPrinters.h"
#include "SelfSignedCertificate.h"
#include "TempDir.h"
#include "VictoriaMetricsServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>

using namespace Qt::StringLiterals;
using namespace vellmora::test;

namespace {

// 2004-01-02 00:00 UTC: a point as old as a long history's first day, which
// the databases must keep.
constexpr qint64 kOldDay = 1073001600;

// One way of running the broker: who is welcome, who is not, and whether the welcome client needs
// the broker's CA file.
struct BrokerCase
{
    const char *name;
    MosquittoOptions broker;
    bool useCaFile;
    // A client that the broker must turn away, and a word of the reason.
    MqttClientOptions refused;
    const char *refusal;

    // Found by GoogleTest through the argument's type, so that a failing case is shown by its
    // name.
    friend void PrintTo(const BrokerCase &c, std::ostream *out) { *out << c.name; }
};

class MosquittoBrokerTest : public testing::TestWithParam<BrokerCase>
{
protected:
    // Takes the running broker because the CA file's path is known only from it; the user and
    // password come from the case.
    static MqttClientOptions welcome(const MosquittoBroker &broker)
    {
        const BrokerCase &access = GetParam();
        return {access.broker.user, access.broker.password,
                access.useCaFile ? broker.caFile() : QString()};
    }
};

TEST_P(MosquittoBrokerTest, keepsARetainedMessageForTheNextClientAndTurnsStrangersAway)
{
    std::optional<MosquittoBroker> broker(std::in_place, GetParam().broker);
    const quint16 port = broker->port();

    // The reader is a temporary that is gone at the end of the statement. The client that reads
    // later is a new one, so it can only be given what the broker kept.
    MqttRetainedReader(port, welcome(*broker))
        .publishRetained(u"homeassistant/sensor/gas/config"_s, "{\"name\":\"Gas\"}");
    MqttRetainedReader(port, welcome(*broker)).publishRetained(u"elsewhere/x"_s, "1");
    // A client that comes later is given it, and only what its filter asks.
    const std::map<QString, QByteArray> expected{
        {u"homeassistant/sensor/gas/config"_s, "{\"name\":\"Gas\"}"}};
    EXPECT_EQ(MqttRetainedReader(port, welcome(*broker)).read(u"homeassistant/#"_s), expected);

    // The constructor has to throw. ADD_FAILURE() only records a failure and throws nothing, so
    // the handler below cannot hide it.
    try {
        MqttRetainedReader stranger(port, GetParam().refused);
        ADD_FAILURE() << "the broker let a stranger in";
    } catch (const std::runtime_error &error) {
        // indexOf() gives -1 when the word is missing. The refusal "not authori" fits both the
        // spelling "not authorised" and "not authorized".
        EXPECT_NE(QString::fromUtf8(error.what())
                      .indexOf(QString::fromUtf8(GetParam().refusal), 0, Qt::CaseInsensitive),
                  -1)
            << error.what();
    }

    broker.reset();
    EXPECT_TRUE(loopbackPortIsFree(port));
}

// The untrusted client trusts another certificate than the broker's.
MqttClientOptions trustingAnotherCertificate()
{
    // Static, because the returned path is used when the case runs, long after this function has
    // returned, and the folder has to exist until then.
    static const TempDir dir;
    return {
        {},
        {},
        dir.write(u"other.pem"_s, SelfSignedCertificate::create("IP:127.0.0.1").certificatePem)};
}

INSTANTIATE_TEST_SUITE_P(
    Access, MosquittoBrokerTest,
    testing::Values(
        // An anonymous broker refuses nobody, but a TLS handshake on its
        // plain port fails.
        BrokerCase{"anonymous", {}, false, trustingAnotherCertificate(), "TLS"},
        BrokerCase{"password",
                   {u"vellmora"_s, u"s3cret 'x\""_s, false},
                   false,
                   {u"vellmora"_s, u"wrong"_s, {}},
                   "not authori"},
        BrokerCase{"tls", {{}, {}, true}, true, trustingAnotherCertificate(), "TLS"}),
    [](const testing::TestParamInfo<BrokerCase> &tested) {
        // Becomes the end of the test's name, so it must be unique within the suite and hold only
        // letters, digits and underscores.
        return std::string(tested.param.name);
    });

TEST(MosquittoBroker, comesBackOnTheSamePortWithNothingKept)
{
    MosquittoBroker broker;
    const quint16 port = broker.port();
    MqttRetainedReader(port).publishRetained(u"vellmora/state"_s, "4711.25");

    broker.stop();
    EXPECT_FALSE(broker.isRunning());
    // The braces matter: with parentheses this statement would declare a variable called port
    // instead of connecting.
    EXPECT_THROW(MqttRetainedReader{port}, std::runtime_error);

    broker.start();
    EXPECT_EQ(broker.port(), port);
    // The parentheses around the map keep the comma between its template arguments from splitting
    // the macro's arguments.
    EXPECT_EQ(MqttRetainedReader(port).read(u"#"_s), (std::map<QString, QByteArray>{}));
}

TEST(InfluxDbServer, storesAnOldPointForItsUserOnly)
{
    std::optional<InfluxDbServer> server(std::in_place,
                                         InfluxDbOptions{u"admin"_s, u"pa ss'word"_s});
    const quint16 port = server->port();
    server->createDatabase(u"gas"_s);

    const QByteArray line = "gas,meter=gasmeter reading=4711.25 " + QByteArray::number(kOldDay);
    // Sent without credentials at first, so the same request is refused with 401 and, once they
    // are added, accepted with 204. The space and the quote in the password show that it reaches
    // the server unchanged.
    HttpRequest write = HttpRequest::post("/write?db=gas&precision=s", line);
    EXPECT_EQ(loopbackHttp(port, write).status, 401);
    write.credentials = "admin:pa ss'word";
    EXPECT_EQ(loopbackHttp(port, write).status, 204);
    // The 2.x path is not there: a publisher must take /write on a 1.x server.
    write.target = "/api/v2/write?org=home&bucket=gas&precision=s";
    EXPECT_EQ(loopbackHttp(port, write).status, 404);

    const QJsonDocument answer =
        QJsonDocument::fromJson(server->query(u"gas"_s, u"SELECT reading, meter FROM gas"_s));
    // InfluxDB puts the time in front although the query does not select it, and 1073001600 s
    // comes back as 2004-01-02T00:00:00Z.
    EXPECT_EQ(answer[u"results"_s][0][u"series"_s][0][u"values"_s].toArray(),
              QJsonArray({QJsonArray({u"2004-01-02T00:00:00Z"_s, 4711.25, u"gasmeter"_s})}));

    server.reset();
    EXPECT_TRUE(loopbackPortIsFree(port));
}

TEST(VictoriaMetricsServer, keepsEveryDuplicateOfAnOldPoint)
{
    std::optional<VictoriaMetricsServer> server(std::in_place);
    const quint16 port = server->port();

    const QByteArray line = "gas,meter=gasmeter reading=4711.25 " + QByteArray::number(kOldDay);
    const HttpRequest v1 = HttpRequest::post("/write?db=gas&precision=s", line);
    // The identical point is written twice on purpose: the export must then show 4711.25 and its
    // timestamp twice. Written in seconds, the time is exported in milliseconds, as 1073001600000.
    EXPECT_EQ(loopbackHttp(port, v1).status, 204);
    EXPECT_EQ(loopbackHttp(port, v1).status, 204);
    // The 2.x path is taken too; org and bucket become no label.
    const HttpRequest v2 =
        HttpRequest::post("/api/v2/write?org=home&bucket=gas&precision=s",
                          "gas,meter=other reading=1 " + QByteArray::number(kOldDay));
    EXPECT_EQ(loopbackHttp(port, v2).status, 204);

    // A field becomes the series measurement_field; /write's db a label.
    const QList<QByteArray> expected{
        R"({"metric":{"__name__":"gas_reading","db":"gas","meter":"gasmeter"},)"
        R"("values":[4711.25,4711.25],"timestamps":[1073001600000,1073001600000]})",
        R"({"metric":{"__name__":"gas_reading","meter":"other"},)"
        R"("values":[1],"timestamps":[1073001600000]})"};
    QList<QByteArray> lines = server->exportLines(u"gas_reading"_s);
    // Sorted so that the comparison does not depend on the export's order. The series with the db
    // label comes first, as "db" sorts before "meter".
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, expected);

    server.reset();
    EXPECT_TRUE(loopbackPortIsFree(port));
}

} // namespace
