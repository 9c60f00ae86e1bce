// Publication against the real thing: Debian's mosquitto, influxd and
// victoria-metrics, each started on a free loopback port for the test.
#include "Publication.h"

#include "HomeAssistantTemplate.h"
#include "InfluxDbServer.h"
#include "InfluxWriter.h"
#include "MosquittoBroker.h"
#include "MqttRetainedReader.h"
#include "PublishedDays.h"
#include "QtPrinters.h"
#include "TempDir.h"
#include "TlsRoots.h"
#include "VictoriaMetricsServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <ctime>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vellmora;

namespace {

constexpr int kTwoYears = 730;

// Readings of the days before today, ending yesterday: VictoriaMetrics
// refuses points from the future.
std::vector<MeterReading> readings(int days, int skipNewest = 0)
{
    std::vector<MeterReading> result;
    const QDate first = QDate::currentDate().addDays(-days);
    for (int i = 0; i < days - skipNewest; ++i)
        result.push_back({first.addDays(i), 1000.0 + i * 2.5 + (i % 3) * 0.125});
    return result;
}

// One reading a day from 40 days ago on, as given: 0 is a day file that
// held no value.
std::vector<MeterReading> daily(const std::vector<double> &values)
{
    std::vector<MeterReading> result;
    const QDate first = QDate::currentDate().addDays(-40);
    for (std::size_t i = 0; i < values.size(); ++i)
        result.push_back({first.addDays(static_cast<qint64>(i)), values[i]});
    return result;
}

QDate dayOf(int index)
{
    return QDate::currentDate().addDays(-40 + index);
}

EnergySettings tariffs()
{
    EnergySettings energy;
    energy.tariffs.push_back({QDate(2000, 1, 1), 11.2, 0.95, 0.12, 150.0, 80.0});
    return energy;
}

class PublicationTest : public ::testing::Test
{
protected:
    QString history() const { return m_dir.file(u"Values.csv"_s); }

    std::vector<PublishResult> publish(const PublishingSettings &settings,
                                       const ConsumptionSeries &series, PublishOptions options = {},
                                       TlsRoots roots = {}) const
    {
        return Publication(settings, history(), std::move(roots), u"EUR"_s).run(series, options);
    }

    test::TempDir m_dir;
};

MqttSettings broker(const test::MosquittoBroker &server)
{
    MqttSettings settings;
    settings.host = u"127.0.0.1"_s;
    settings.port = server.port();
    return settings;
}

TEST_F(PublicationTest, HomeAssistantFindsTheRetainedSensorsAndTheirValues)
{
    const test::MosquittoBroker server;
    PublishingSettings settings;
    settings.mqtt = broker(server);
    const ConsumptionSeries series(readings(kTwoYears), tariffs());

    const std::vector<PublishResult> results = publish(settings, series);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].ok()) << qPrintable(results[0].failure);
    EXPECT_EQ(results[0].target, u"MQTT broker 127.0.0.1:%1"_s.arg(server.port()));

    // A subscriber that comes later, as Home Assistant after a restart.
    test::MqttRetainedReader reader(server.port());
    const std::map<QString, QByteArray> retained = reader.read(u"#"_s);
    const QByteArray state = retained.at(u"vellmora/gasmeter/state"_s);
    const MeterReading newest = readings(kTwoYears).back();

    const QString prefix = u"homeassistant/sensor/vellmora_gasmeter/"_s;
    const auto config = [&](const QString &object) {
        return QJsonDocument::fromJson(retained.at(prefix + object + u"/config"_s)).object();
    };
    const QJsonObject reading = config(u"reading"_s);
    EXPECT_EQ(reading.value("device_class"_L1).toString(), u"gas"_s);
    EXPECT_EQ(reading.value("state_class"_L1).toString(), u"total_increasing"_s);
    EXPECT_EQ(reading.value("unit_of_measurement"_L1).toString(), u"m³"_s);
    EXPECT_EQ(reading.value("state_topic"_L1).toString(), u"vellmora/gasmeter/state"_s);
    EXPECT_EQ(test::renderedValue(reading, state).toDouble(), newest.value);
    EXPECT_EQ(test::renderedValue(config(u"date"_s), state), newest.date.toString(Qt::ISODate));
    const std::vector<MeterReading> all = readings(kTwoYears);
    EXPECT_DOUBLE_EQ(test::renderedValue(config(u"consumption"_s), state).toDouble(),
                     all.back().value - all[all.size() - 2].value);
    EXPECT_EQ(test::renderedValue(config(u"price"_s), state).toDouble(), 0.12 * 11.2 * 0.95);
    EXPECT_EQ(config(u"price"_s).value("unit_of_measurement"_L1).toString(), u"EUR/m³"_s);
    EXPECT_FALSE(test::renderedValue(config(u"balance"_s), state).isEmpty());

    // Taken away again: nothing of ours is retained.
    EXPECT_TRUE(publish(settings, series, {.all = false, .remove = true}).at(0).ok());
    EXPECT_TRUE(test::MqttRetainedReader(server.port()).read(u"#"_s).empty());
}

TEST_F(PublicationTest, ABrokerThatRefusesSaysWhyAndNeverShowsTheSecret)
{
    const test::MosquittoBroker withLogin({.user = u"vellmora"_s, .password = u"right horse"_s});
    const test::MosquittoBroker withTls({.user = {}, .password = {}, .tls = true});
    const ConsumptionSeries series(readings(3));

    struct Case
    {
        const char *name;
        MqttSettings settings;
        QString failure; // empty: it goes through
    };
    MqttSettings wrongPassword = broker(withLogin);
    wrongPassword.user = u"vellmora"_s;
    wrongPassword.password = u"battery staple"_s;
    MqttSettings rightPassword = wrongPassword;
    rightPassword.password = u"right horse"_s;
    MqttSettings untrusted = broker(withTls);
    untrusted.tls = true;
    MqttSettings trusted = untrusted;
    trusted.caFile = withTls.caFile();
    MqttSettings plainToTls = broker(withTls);
    const Case cases[] = {
        {"wrong password", wrongPassword, u"the login was refused"_s},
        {"right password", rightPassword, {}},
        {"certificate of no trusted root", untrusted, u"its certificate is not trusted"_s},
        {"certificate trusted by CAFile", trusted, {}},
        {"plain MQTT to a TLS port", plainToTls, u"MQTT broker 127.0.0.1:"_s},
    };
    for (const Case &c : cases) {
        PublishingSettings settings;
        settings.mqtt = c.settings;
        const PublishResult result = publish(settings, series).at(0);
        if (c.failure.isEmpty()) {
            EXPECT_TRUE(result.ok()) << c.name << ": " << qPrintable(result.failure);
        } else {
            EXPECT_TRUE(result.failure.contains(c.failure))
                << c.name << ": " << qPrintable(result.failure);
            EXPECT_FALSE(result.failure.contains(u"battery"_s)) << c.name;
        }
    }
}

TEST_F(PublicationTest, ABrokerThatIsDownGetsTheNewestStateOnceItIsBack)
{
    test::MosquittoBroker server;
    PublishingSettings settings;
    settings.mqtt = broker(server);
    server.stop();
    const PublishResult down = publish(settings, ConsumptionSeries(readings(5))).at(0);
    EXPECT_TRUE(down.failure.contains(u"no connection"_s)) << qPrintable(down.failure);

    server.start();
    // A history of one reading has a state too.
    const PublishResult back = publish(settings, ConsumptionSeries(readings(1))).at(0);
    EXPECT_TRUE(back.ok()) << qPrintable(back.failure);
    EXPECT_EQ(back.summary, u"the state of %1 published"_s.arg(
                                QDate::currentDate().addDays(-1).toString(Qt::ISODate)));
    const QByteArray state = test::MqttRetainedReader(server.port())
                                 .read(u"vellmora/gasmeter/state"_s)
                                 .at(u"vellmora/gasmeter/state"_s);
    EXPECT_EQ(QJsonDocument::fromJson(state).object().value("date"_L1).toString(),
              QDate::currentDate().addDays(-1).toString(Qt::ISODate));
}

InfluxSettings database(quint16 port, const QString &name)
{
    InfluxSettings settings;
    settings.url = u"http://127.0.0.1:%1"_s.arg(port);
    settings.database = name;
    return settings;
}

// VictoriaMetrics through InfluxDB 2.x's write, which it takes.
InfluxSettings victoriaMetrics(const test::VictoriaMetricsServer &server)
{
    InfluxSettings settings;
    settings.url = u"http://127.0.0.1:%1/"_s.arg(server.port());
    settings.version = 2;
    settings.org = u"home"_s;
    settings.bucket = u"meters"_s;
    settings.token = u"token"_s;
    return settings;
}

QString countOf(const test::InfluxDbServer &server, const QString &name)
{
    const QJsonObject answer =
        QJsonDocument::fromJson(
            server.query(name, u"SELECT count(reading), count(cost) FROM gas"_s))
            .object();
    const QJsonArray values =
        answer.value("results"_L1)[0][u"series"_s][0][u"values"_s][0].toArray();
    return u"%1 %2"_s.arg(values.at(1).toInteger()).arg(values.at(2).toInteger());
}

TEST_F(PublicationTest, InfluxDbGetsTheWholeHistoryFirstAndThenOnlyNewDays)
{
    const test::InfluxDbServer server;
    server.createDatabase(u"home"_s);
    PublishingSettings settings;
    settings.influx = database(server.port(), u"home"_s);

    const PublishResult first =
        publish(settings, ConsumptionSeries(readings(kTwoYears, 1), tariffs())).at(0);
    EXPECT_TRUE(first.ok()) << qPrintable(first.failure);
    EXPECT_EQ(first.daysSent, kTwoYears - 1);
    // The first reading has no consumption, but every day has a tariff.
    EXPECT_EQ(countOf(server, u"home"_s), u"%1 %2"_s.arg(kTwoYears - 1).arg(kTwoYears - 2));

    const PublishResult next =
        publish(settings, ConsumptionSeries(readings(kTwoYears), tariffs())).at(0);
    EXPECT_EQ(next.daysSent, 1);
    EXPECT_EQ(next.summary, u"1 day sent"_s);
    EXPECT_EQ(publish(settings, ConsumptionSeries(readings(kTwoYears), tariffs())).at(0).daysSent,
              0);
    EXPECT_EQ(countOf(server, u"home"_s), u"%1 %2"_s.arg(kTwoYears).arg(kTwoYears - 1));
}

// Each day's reading and consumption as InfluxDB holds them: "day reading
// consumption", oldest first.
QStringList pointsOf(const test::InfluxDbServer &server, const QString &name)
{
    const QJsonObject answer =
        QJsonDocument::fromJson(
            server.query(name, u"SELECT reading, consumption FROM gas WHERE meter = 'gasmeter'"_s))
            .object();
    QStringList points;
    for (const QJsonValue &row :
         answer.value("results"_L1)[0][u"series"_s][0][u"values"_s].toArray()) {
        const QJsonArray values = row.toArray();
        const QDate day =
            QDateTime::fromString(values.at(0).toString(), Qt::ISODate).toLocalTime().date();
        points << u"%1 %2 %3"_s.arg(QString::number(QDate::currentDate().addDays(-40).daysTo(day)),
                                    values.at(1).toVariant().toString(),
                                    values.at(2).toVariant().toString());
    }
    return points;
}

// A day file without a value, a dip that is held back and then decided, a
// spike found only after it was sent, a line corrected by hand: the database
// holds the true readings alone, each day once, as the chart counts them.
TEST_F(PublicationTest, InfluxDbHoldsOnlyTrueReadingsAsTheyAreDecided)
{
    const test::InfluxDbServer server;
    server.createDatabase(u"home"_s);
    PublishingSettings settings;
    settings.influx = database(server.port(), u"home"_s);
    std::vector<double> values{100, 102, 0, 106};
    const auto run = [&] { return publish(settings, ConsumptionSeries(daily(values))).at(0); };

    EXPECT_EQ(run().summary, u"3 days sent"_s);
    EXPECT_EQ(pointsOf(server, u"home"_s), (QStringList{u"0 100 "_s, u"1 102 2"_s, u"3 106 2"_s}));

    values.push_back(6); // lower: in doubt, held back
    EXPECT_EQ(run().summary, u"no new day to send"_s);
    values.push_back(110); // back up: the dip was a misread
    EXPECT_EQ(run().summary, u"1 day sent"_s);
    EXPECT_EQ(pointsOf(server, u"home"_s).last(), u"5 110 2"_s);

    values.push_back(125); // taken as true while it is the newest
    EXPECT_EQ(run().summary, u"1 day sent"_s);
    values.push_back(114); // lower: in doubt
    EXPECT_EQ(run().summary, u"no new day to send"_s);
    values.push_back(116); // the 125 was a misread after all
    const PublishResult found = run();
    EXPECT_EQ(found.summary, u"2 days sent, 1 day deleted"_s);
    EXPECT_EQ(found.daysDeleted, 1);
    EXPECT_EQ(pointsOf(server, u"home"_s), (QStringList{u"0 100 "_s, u"1 102 2"_s, u"3 106 2"_s,
                                                        u"5 110 2"_s, u"7 114 2"_s, u"8 116 2"_s}));

    values[1] = 101; // corrected by hand: that day and the next are sent again
    EXPECT_EQ(run().summary, u"2 days sent"_s);
    EXPECT_EQ(pointsOf(server, u"home"_s).mid(1, 2), (QStringList{u"1 101 1"_s, u"3 106 2.5"_s}));
    EXPECT_EQ(run().summary, u"no new day to send"_s);
}

// A record of an earlier version names the days alone: they are not sent
// again, and from then on the record holds what they got.
TEST_F(PublicationTest, AnEarlierRecordsDaysAreTakenAsSentAsTheyAreNow)
{
    const test::InfluxDbServer server;
    server.createDatabase(u"home"_s);
    PublishingSettings settings;
    settings.influx = database(server.port(), u"home"_s);
    std::vector<double> values{100, 102, 104, 106};
    m_dir.write(u"Values.csv.published"_s,
                (dayOf(0).toString(Qt::ISODate) + u' ' + dayOf(2).toString(Qt::ISODate) + u' ' +
                 PublishedDays::targetOf(settings.influx) + u'\n')
                    .toUtf8());
    const auto run = [&] { return publish(settings, ConsumptionSeries(daily(values))).at(0); };
    EXPECT_EQ(run().summary, u"1 day sent"_s);
    EXPECT_EQ(run().summary, u"no new day to send"_s);
    values[1] = 101;
    EXPECT_EQ(run().summary, u"2 days sent"_s);
    EXPECT_EQ(pointsOf(server, u"home"_s), (QStringList{u"1 101 1"_s, u"2 104 3"_s, u"3 106 2"_s}));
}

TEST_F(PublicationTest, VictoriaMetricsKeepsWhatItCannotDeleteAndSaysSo)
{
    const test::VictoriaMetricsServer server;
    PublishingSettings settings;
    settings.influx = victoriaMetrics(server);
    std::vector<double> values{100, 102, 117};
    EXPECT_TRUE(publish(settings, ConsumptionSeries(daily(values))).at(0).ok());
    values.insert(values.end(), {104, 106});
    const PublishResult kept = publish(settings, ConsumptionSeries(daily(values))).at(0);
    EXPECT_TRUE(kept.ok()) << qPrintable(kept.failure);
    EXPECT_EQ(kept.summary, u"2 days sent, 1 day without a true reading left in the database, "
                            "which cannot delete"_s);
    EXPECT_EQ(kept.daysDeleted, 0);
    // Asked once: the record lets the day go.
    EXPECT_EQ(publish(settings, ConsumptionSeries(daily(values))).at(0).summary,
              u"no new day to send"_s);
}

TEST_F(PublicationTest, HomeAssistantKeepsTheLastTrueReading)
{
    const test::MosquittoBroker server;
    PublishingSettings settings;
    settings.mqtt = broker(server);
    const auto stateAfter = [&](const std::vector<double> &values) {
        EXPECT_TRUE(publish(settings, ConsumptionSeries(daily(values))).at(0).ok());
        const QJsonObject state = QJsonDocument::fromJson(test::MqttRetainedReader(server.port())
                                                              .read(u"vellmora/gasmeter/state"_s)
                                                              .at(u"vellmora/gasmeter/state"_s))
                                      .object();
        return u"%1 %2 %3"_s.arg(
            QString::number(QDate::currentDate().addDays(-40).daysTo(
                QDate::fromString(state.value("date"_L1).toString(), Qt::ISODate))),
            state.value("reading"_L1).toVariant().toString(),
            state.value("consumption"_L1).toVariant().toString());
    };
    // A day file without a value, then a dip held back, then decided.
    EXPECT_EQ(stateAfter({100, 102.5, 0}), u"1 102.5 2.5"_s);
    EXPECT_EQ(stateAfter({100, 102.5, 0, 90}), u"1 102.5 2.5"_s);
    EXPECT_EQ(stateAfter({100, 102.5, 0, 90, 108.5}), u"4 108.5 2"_s);
    // A new meter, once the next reading decides it, is what Home Assistant
    // is to reset on.
    EXPECT_EQ(stateAfter({100, 102.5, 0, 90, 108.5, 3, 4.5}), u"6 4.5 1.5"_s);
}

TEST_F(PublicationTest, AnInfluxDbErrorIsShownWithTheServersTextAndTheDaysStayPending)
{
    const test::InfluxDbServer server({.user = u"admin"_s, .password = u"s3cret"_s});
    server.createDatabase(u"home"_s);
    PublishingSettings settings;
    settings.influx = database(server.port(), u"home"_s);
    settings.influx.user = u"admin"_s;
    settings.influx.password = u"wrong"_s;
    const ConsumptionSeries series(readings(10));

    const PublishResult refused = publish(settings, series).at(0);
    EXPECT_EQ(refused.failure,
              u"InfluxDB http://127.0.0.1:%1: HTTP 401: authorization failed"_s.arg(server.port()));

    // "reading" already there as a text on the first day (InfluxDB 1.x keeps
    // the field types per shard): the server refuses our floats.
    settings.influx.password = u"s3cret"_s;
    const qint64 firstDay = QDateTime(readings(10).front().date, QTime(0, 0)).toSecsSinceEpoch();
    InfluxWriter(settings.influx, {})
        .write("gas,meter=other reading=\"text\" " + QByteArray::number(firstDay) + '\n');
    const PublishResult conflict = publish(settings, series).at(0);
    EXPECT_TRUE(conflict.failure.startsWith(
        u"InfluxDB http://127.0.0.1:%1: HTTP 400: partial write: field type conflict"_s.arg(
            server.port())))
        << qPrintable(conflict.failure);

    const PublishedDays record = PublishedDays::read(PublishedDays::pathFor(history()));
    for (const MeterReading &reading : readings(10))
        EXPECT_FALSE(record.contains(PublishedDays::targetOf(settings.influx), reading.date));
}

// The computer's zone as TZ names it, for as long as it lives.
class ComputerZone
{
public:
    explicit ComputerZone(const char *zone)
        : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        resetZone();
    }
    ~ComputerZone()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        resetZone();
    }
    ComputerZone(const ComputerZone &) = delete;
    ComputerZone &operator=(const ComputerZone &) = delete;

private:
    static void resetZone()
    {
#ifdef Q_OS_WIN
        _tzset();
#else
        tzset();
#endif
    }

    bool m_had;
    QByteArray m_old;
};

// A laptop that moves, or a timer with another TZ than the desktop: each day
// stays one point at the time it was first sent, and only a new day gets the
// new zone's midnight.
TEST_F(PublicationTest, AZoneChangeSendsNoDayASecondTime)
{
    const test::InfluxDbServer influx;
    influx.createDatabase(u"home"_s);
    const test::VictoriaMetricsServer victoria;
    PublishingSettings toInflux;
    toInflux.influx = database(influx.port(), u"home"_s);
    PublishingSettings toVictoria;
    toVictoria.influx = victoriaMetrics(victoria);
    std::vector<double> values{100, 102, 104};
    const auto run = [&](const PublishingSettings &settings) {
        return publish(settings, ConsumptionSeries(daily(values))).at(0).summary;
    };
    {
        const ComputerZone berlin("Europe/Berlin");
        if (QTimeZone::systemTimeZoneId() != "Europe/Berlin")
            GTEST_SKIP() << "TZ does not set the zone here";
        EXPECT_EQ(run(toInflux), u"3 days sent"_s);
        EXPECT_EQ(run(toVictoria), u"3 days sent"_s);
    }
    const ComputerZone utc("UTC");
    ASSERT_EQ(QTimeZone::systemTimeZone().offsetFromUtc(QDateTime::currentDateTimeUtc()), 0);
    EXPECT_EQ(run(toInflux), u"no new day to send"_s);
    EXPECT_EQ(run(toVictoria), u"no new day to send"_s);
    values[2] = 103.5; // corrected by hand
    values.push_back(106);
    EXPECT_EQ(run(toInflux), u"2 days sent"_s);
    EXPECT_EQ(run(toVictoria), u"2 days sent"_s);

    const QTimeZone berlin("Europe/Berlin");
    std::vector<QDateTime> times;
    for (int day = 0; day < 3; ++day)
        times.push_back(dayOf(day).startOfDay(berlin).toUTC());
    times.push_back(dayOf(3).startOfDay(QTimeZone::utc()).toUTC());

    QStringList expected;
    for (const QDateTime &time : times)
        expected << time.toString(Qt::ISODate);
    const QJsonObject answer =
        QJsonDocument::fromJson(influx.query(u"home"_s, u"SELECT reading FROM gas"_s)).object();
    QStringList inInflux;
    for (const QJsonValue &row : answer.value("results"_L1)[0][u"series"_s][0][u"values"_s].toArray())
        inInflux << row.toArray().at(0).toString();
    EXPECT_EQ(inInflux, expected);

    QSet<qint64> expectedMs;
    for (const QDateTime &time : times)
        expectedMs.insert(time.toMSecsSinceEpoch());
    QSet<qint64> inVictoria;
    for (const QJsonValue &time : QJsonDocument::fromJson(victoria.exportLines(u"gas_reading"_s).at(0))
                                      .object()
                                      .value("timestamps"_L1)
                                      .toArray())
        inVictoria.insert(time.toInteger());
    EXPECT_EQ(inVictoria, expectedMs);
}

TEST_F(PublicationTest, VictoriaMetricsTakesTheInfluxDb2WriteAndHoldsEachDayOnce)
{
    const test::VictoriaMetricsServer server;
    PublishingSettings settings;
    settings.influx = victoriaMetrics(server);

    for (const int skip : {2, 1, 1, 0})
        EXPECT_TRUE(publish(settings, ConsumptionSeries(readings(kTwoYears, skip))).at(0).ok());
    const QList<QByteArray> lines = server.exportLines(u"gas_reading"_s);
    ASSERT_EQ(lines.size(), 1);
    const QJsonObject series = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(series.value("metric"_L1)[u"meter"_s].toString(), u"gasmeter"_s);
    const QJsonArray timestamps = series.value("timestamps"_L1).toArray();
    EXPECT_EQ(timestamps.size(), kTwoYears);
    QSet<qint64> distinct;
    for (const QJsonValue &time : timestamps)
        distinct.insert(time.toInteger());
    EXPECT_EQ(distinct.size(), kTwoYears);

    // --all sends every day again: the duplicates show that the record kept
    // them away before.
    EXPECT_EQ(
        publish(settings, ConsumptionSeries(readings(kTwoYears)), {.all = true, .remove = false})
            .at(0)
            .daysSent,
        kTwoYears);
    EXPECT_EQ(QJsonDocument::fromJson(server.exportLines(u"gas_reading"_s).at(0))
                  .object()
                  .value("timestamps"_L1)
                  .toArray()
                  .size(),
              2 * kTwoYears);
}

} // namespace
