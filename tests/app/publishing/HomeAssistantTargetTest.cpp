// The Home Assistant target against the stand-in of its WebSocket API.
#include "HomeAssistantTarget.h"

#include "HomeAssistantConnection.h"
#include "HomeAssistantServer.h"
#include "LoopbackDevice.h"
#include "PublishedDays.h"
#include "PublishingRunner.h"
#include "SelfSignedCertificate.h"
#include "TempDir.h"

#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace vellmora;

Q_DECLARE_METATYPE(vellmora::PublishingOutcome)

namespace {

// Six weeks over both changes to summer time of 2026 (8 March in New York,
// 29 March in Berlin), with a gap of two days and a meter that was replaced.
std::vector<MeterReading> history()
{
    std::vector<MeterReading> readings;
    double value = 4321.12;
    for (QDate day(2026, 3, 1); day <= QDate(2026, 4, 10); day = day.addDays(1)) {
        value += 1.5 + (day.day() % 4) * 0.125;
        if (day == QDate(2026, 3, 20))
            value = 12.5; // the new meter
        if (day == QDate(2026, 3, 10) || day == QDate(2026, 3, 11))
            continue;
        readings.push_back({day, value});
    }
    return readings;
}

HomeAssistantSettings settingsFor(const test::HomeAssistantServer &server,
                                  QString token = u"t0ken-of-an-admin"_s)
{
    return {server.url(), std::move(token), u"vellmora:gas_meter"_s};
}

// The stand-in's rows of a statistic as "start state sum", the start in UTC.
QStringList heldRows(const test::HomeAssistantServer &server, const QString &statistic)
{
    QStringList rows;
    for (const auto &[start, row] : server.rows(statistic))
        rows << u"%1 %2 %3"_s.arg(
            QDateTime::fromSecsSinceEpoch(start, Qt::UTC).toString(Qt::ISODate),
            QString::number(row.state, 'f', 4), QString::number(row.sum, 'f', 4));
    return rows;
}

QStringList expectedRows(const ConsumptionSeries &series, const QByteArray &zone, int statistic = 0)
{
    QStringList rows;
    const Statistic expected =
        HomeAssistantStatistics::of(series, QTimeZone(zone), u"vellmora:gas_meter"_s,
                                    u"EUR"_s)[static_cast<std::size_t>(statistic)];
    for (const StatisticRow &row : expected.rows)
        rows << u"%1 %2 %3"_s.arg(row.start.toUTC().toString(Qt::ISODate),
                                  QString::number(row.state, 'f', 4),
                                  QString::number(row.sum, 'f', 4));
    return rows;
}

} // namespace

class HomeAssistantTargetTest : public QObject
{
    Q_OBJECT

private:
    PublishResult publish(const test::HomeAssistantServer &server, const ConsumptionSeries &series,
                          PublishOptions options = {},
                          std::chrono::milliseconds limit = HomeAssistantConnection::kLimit)
    {
        return HomeAssistantTarget(settingsFor(server), m_dir.file(u"history.csv"_s), TlsRoots(),
                                   u"EUR"_s, limit)
            .publish(series, options);
    }

    test::TempDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        // A computer in another zone than Home Assistant's.
        qputenv("TZ", "Asia/Tokyo");
    }

    void init() { QFile::remove(PublishedDays::pathFor(m_dir.file(u"history.csv"_s))); }

    void writesTheWholeHistoryAtTheEndOfEachDayInHomeAssistantsZone_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<bool>("meanType");
        QTest::newRow("before 2025.11, Berlin")
            << u"2025.10.4"_s << QByteArray("Europe/Berlin") << false;
        QTest::newRow("today, New York")
            << u"2026.12.1"_s << QByteArray("America/New_York") << true;
    }

    void writesTheWholeHistoryAtTheEndOfEachDayInHomeAssistantsZone()
    {
        QFETCH(QString, version);
        QFETCH(QByteArray, zone);
        QFETCH(bool, meanType);
        const test::HomeAssistantServer server(
            {version, QString::fromLatin1(zone), u"t0ken-of-an-admin"_s, true, false, {}, {}, {}});
        const ConsumptionSeries series(history());

        const PublishResult result = publish(server, series);
        QCOMPARE(result.failure, QString());
        QCOMPARE(result.summary, u"41 days sent from 2026-03-01"_s);
        QCOMPARE(heldRows(server, u"vellmora:gas_meter"_s), expectedRows(series, zone));
        // Every row at 23:00 there, across the change to summer time.
        for (const auto &[start, row] : server.rows(u"vellmora:gas_meter"_s))
            QCOMPARE(QDateTime::fromSecsSinceEpoch(start, QTimeZone(zone)).time(), QTime(23, 0));
        const QJsonObject metadata = *server.metadata(u"vellmora:gas_meter"_s);
        QCOMPARE(metadata.contains(u"mean_type"_s), meanType);
        QCOMPARE(metadata.contains(u"has_mean"_s), !meanType);
        QCOMPARE(server.statistics(), QStringList{u"vellmora:gas_meter"_s});
    }

    void everyDaysChangeIsTheChartsDay()
    {
        const test::HomeAssistantServer server(
            {u"2026.12.1"_s, u"Europe/Berlin"_s, u"t0ken-of-an-admin"_s, true, false, {}, {}, {}});
        const ConsumptionSeries series(history());
        QCOMPARE(publish(server, series).failure, QString());

        HomeAssistantConnection connection(settingsFor(server), TlsRoots());
        const QJsonArray days =
            connection
                .command({{u"type"_s, u"recorder/statistics_during_period"_s},
                          {u"start_time"_s, u"2026-03-01T00:00:00+01:00"_s},
                          {u"end_time"_s, u"2026-04-11T00:00:00+02:00"_s},
                          {u"statistic_ids"_s, QJsonArray{u"vellmora:gas_meter"_s}},
                          {u"period"_s, u"day"_s},
                          {u"types"_s, QJsonArray{u"change"_s}}})[u"vellmora:gas_meter"_s]
                .toArray();
        QCOMPARE(days.size(), 41);
        const QTimeZone berlin("Europe/Berlin");
        for (const QJsonValue &value : days) {
            const QDate day =
                QDateTime::fromMSecsSinceEpoch(value[u"start"_s].toInteger(), berlin).date();
            const DayConsumption *use = series.day(day);
            const double amount = use ? use->amount : 0.0;
            QVERIFY2(qAbs(value[u"change"_s].toDouble() - amount) < 1e-6,
                     qPrintable(day.toString(Qt::ISODate)));
        }
    }

    void aLaterRunSendsOnlyFromTheFirstChangedDay()
    {
        const test::HomeAssistantServer server;
        std::vector<MeterReading> readings = history();
        QCOMPARE(publish(server, ConsumptionSeries(readings)).failure, QString());
        const qsizetype whole = server.importedRows();
        QCOMPARE(publish(server, ConsumptionSeries(readings)).summary, u"no new day to send"_s);
        QCOMPARE(server.importedRows(), whole);

        readings.push_back({QDate(2026, 4, 11), readings.back().value + 2.0});
        QCOMPARE(publish(server, ConsumptionSeries(readings)).summary,
                 u"1 day sent from 2026-04-11"_s);

        // A reading corrected by hand moves every later sum: all of them go,
        // and no step is left where the old rows were.
        const auto corrected = std::ranges::find(readings, QDate(2026, 4, 1), &MeterReading::date);
        corrected->value += 0.75;
        const ConsumptionSeries series(readings);
        QCOMPARE(publish(server, series).summary, u"11 days sent from 2026-04-01"_s);
        QCOMPARE(heldRows(server, u"vellmora:gas_meter"_s), expectedRows(series, "Europe/Berlin"));
        QCOMPARE(server.importedRows(), whole + 1 + 11);
    }

    void aDayTheHistoryLostClearsTheStatisticAndSendsItWhole()
    {
        const test::HomeAssistantServer server;
        std::vector<MeterReading> readings = history();
        QCOMPARE(publish(server, ConsumptionSeries(readings)).failure, QString());
        readings.erase(readings.begin(), readings.begin() + 3);
        const ConsumptionSeries series(readings);
        QCOMPARE(publish(server, series).summary, u"38 days sent from 2026-03-04"_s);
        QCOMPARE(heldRows(server, u"vellmora:gas_meter"_s), expectedRows(series, "Europe/Berlin"));
    }

    void tariffsAddTheEnergyAndTheCost()
    {
        const test::HomeAssistantServer server;
        EnergySettings energy;
        energy.tariffs.push_back({QDate(2020, 1, 1), 11.2, 0.95, 0.12, 150.0, std::nullopt});
        const ConsumptionSeries series(history(), energy);
        QCOMPARE(publish(server, series).failure, QString());
        QCOMPARE(server.statistics(),
                 QStringList({u"vellmora:gas_meter"_s, u"vellmora:gas_meter_cost"_s,
                              u"vellmora:gas_meter_energy"_s}));
        QCOMPARE(heldRows(server, u"vellmora:gas_meter_energy"_s),
                 expectedRows(series, "Europe/Berlin", 1));
        QCOMPARE(heldRows(server, u"vellmora:gas_meter_cost"_s),
                 expectedRows(series, "Europe/Berlin", 2));
        QCOMPARE((*server.metadata(u"vellmora:gas_meter_cost"_s))[u"unit_class"_s],
                 QJsonValue(QJsonValue::Null));
        QCOMPARE((*server.metadata(u"vellmora:gas_meter_energy"_s))[u"unit_of_measurement"_s],
                 QJsonValue(u"kWh"_s));
    }

    void removeClearsTheStatisticsAndTheRecord()
    {
        const test::HomeAssistantServer server;
        QCOMPARE(publish(server, ConsumptionSeries(history())).failure, QString());
        const PublishResult removed = publish(server, ConsumptionSeries(history()), {false, true});
        QCOMPARE(removed.failure, QString());
        QCOMPARE(removed.summary, u"the statistics vellmora:gas_meter, vellmora:gas_meter_energy, "
                                  u"vellmora:gas_meter_cost removed"_s);
        QCOMPARE(server.statistics(), QStringList());
        const PublishedDays record =
            PublishedDays::read(PublishedDays::pathFor(m_dir.file(u"history.csv"_s)));
        QVERIFY(
            record.days(HomeAssistantTarget::targetOf(settingsFor(server), u"vellmora:gas_meter"_s))
                .empty());
    }

    void failuresNameHomeAssistantAndLeaveTheDaysPending_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("stall");
        QTest::addColumn<QString>("importError");
        QTest::addColumn<QString>("failure");
        const QString token = u"t0ken-of-an-admin"_s;
        QTest::newRow("refused token")
            << u"an-old-t0ken"_s << true << false << QString()
            << u"the access token was refused (Invalid access token or password)"_s;
        QTest::newRow("no administrator")
            << token << false << false << QString()
            << u"recorder/import_statistics was refused: the access token's user is not an "
               u"administrator"_s;
        QTest::newRow("success false") << token << true << false << u"Database is full"_s
                                       << u"recorder/import_statistics failed: Database is full"_s;
        QTest::newRow("stall") << token << true << true << QString()
                               << u"no answer within 0.5 s while waiting for the answer to "
                                  u"get_config"_s;
    }

    void failuresNameHomeAssistantAndLeaveTheDaysPending()
    {
        QFETCH(QString, token);
        QFETCH(bool, admin);
        QFETCH(bool, stall);
        QFETCH(QString, importError);
        QFETCH(QString, failure);
        test::HomeAssistantServer::Options options;
        options.admin = admin;
        options.stall = stall;
        options.importError = importError;
        const test::HomeAssistantServer server(options);
        const PublishResult result =
            HomeAssistantTarget(settingsFor(server, token), m_dir.file(u"history.csv"_s),
                                TlsRoots(), u"EUR"_s, std::chrono::milliseconds(500))
                .publish(ConsumptionSeries(history()), {});
        QVERIFY2(result.failure.startsWith(u"Home Assistant "_s + server.url() + u": "_s + failure),
                 qPrintable(result.failure));
        QVERIFY(!result.failure.contains(token));
        QVERIFY(!QFile::exists(PublishedDays::pathFor(m_dir.file(u"history.csv"_s))));
    }

    // The window publishes on a thread of its own.
    void theWindowsPublishingThreadWritesTheStatistics()
    {
        const test::HomeAssistantServer server;
        m_dir.write(u"history.csv"_s, test::fixture(u"report/history.csv"_s));
        PublishingRunner runner(m_dir.write(
            u"config.ini"_s,
            u"[HOMEASSISTANT]\r\nURL=%1\r\nToken=t0ken-of-an-admin\r\n"_s.arg(server.url())
                .toUtf8()));
        QSignalSpy finished(&runner, &PublishingRunner::finished);
        runner.start(m_dir.file(u"history.csv"_s));
        QVERIFY(finished.wait(30'000));
        const auto outcome = finished.front().front().value<PublishingOutcome>();
        QCOMPARE(outcome.results.size(), std::size_t(1));
        QCOMPARE(outcome.results.front().failure, QString());
        QCOMPARE(outcome.results.front().daysSent, 95);
        QCOMPARE(server.rows(u"vellmora:gas_meter"_s).size(), std::size_t(95));
    }

    void aServerThatIsNotHomeAssistantIsSaidToBeSo()
    {
        test::LoopbackDevice device;
        const PublishResult result =
            HomeAssistantTarget(
                {u"http://127.0.0.1:%1"_s.arg(device.port()), u"t0ken"_s, u"vellmora:gas_meter"_s},
                m_dir.file(u"history.csv"_s), TlsRoots(), u"EUR"_s)
                .publish(ConsumptionSeries(history()), {});
        QCOMPARE(result.failure,
                 u"Home Assistant http://127.0.0.1:%1: ws://127.0.0.1:%1/api/websocket answers "
                 u"\"HTTP/1.1 404 Not Found\" instead of a WebSocket"_s.arg(device.port()));
    }

    void wssIsVerifiedAgainstTheTrustedRootsAndTheHost_data()
    {
        QTest::addColumn<QByteArray>("names");
        QTest::addColumn<bool>("trustIt");
        QTest::addColumn<QString>("failure");
        QTest::newRow("trusted") << QByteArray("IP:127.0.0.1") << true << QString();
        QTest::newRow("no trusted root")
            << QByteArray("IP:127.0.0.1") << false << u"its certificate is not trusted"_s;
        QTest::newRow("another host's")
            << QByteArray("DNS:homeassistant.example") << true
            << u"its certificate is not trusted"_s;
    }

    void wssIsVerifiedAgainstTheTrustedRootsAndTheHost()
    {
        QFETCH(QByteArray, names);
        QFETCH(bool, trustIt);
        QFETCH(QString, failure);
        const auto certificate = test::SelfSignedCertificate::create(names);
        test::HomeAssistantServer::Options options;
        options.certificatePem = certificate.certificatePem;
        options.privateKeyPem = certificate.privateKeyPem;
        const test::HomeAssistantServer server(options);
        QVERIFY(server.url().startsWith(u"https://"_s));
        const TlsRoots roots = trustIt ? TlsRoots::only(m_dir.write(u"ca.pem"_s,
                                                                    certificate.certificatePem))
                                       : TlsRoots();
        const PublishResult result =
            HomeAssistantTarget(settingsFor(server), m_dir.file(u"history.csv"_s), roots,
                                u"EUR"_s)
                .publish(ConsumptionSeries(history()), {});
        if (failure.isEmpty()) {
            QCOMPARE(result.failure, QString());
            QCOMPARE(server.rows(u"vellmora:gas_meter"_s).size(), std::size_t(41));
        } else {
            QCOMPARE(result.failure, u"Home Assistant "_s + server.url() + u": "_s + failure);
            QCOMPARE(server.statistics(), QStringList());
        }
    }
};

QTEST_GUILESS_MAIN(HomeAssistantTargetTest)
#include "HomeAssistantTargetTest.moc"
