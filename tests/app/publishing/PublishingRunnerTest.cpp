#include "PublishingRunner.h"

#include "LoopbackSocket.h"
#include "TempDir.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace vellmora;

Q_DECLARE_METATYPE(vellmora::PublishingOutcome)

namespace {

// A loopback port that nothing listens on: taken and given back.
quint16 closedPort()
{
    quint16 port = 0;
    test::Socket listener = test::listenOnLoopback(false, 0, port);
    listener.reset();
    return port;
}

// The one outcome that a publishing of history with settings brings.
PublishingOutcome publish(const test::TempDir &dir, const QByteArray &settings)
{
    PublishingRunner runner(dir.write(u"config.ini"_s, settings));
    QSignalSpy finished(&runner, &PublishingRunner::finished);
    runner.start(dir.file(u"history.csv"_s));
    // Each target is bounded by its limit of 10 s.
    if (!finished.wait(30'000))
        qFatal("no publishing outcome");
    return finished.front().front().value<PublishingOutcome>();
}

PublishingOutcome outcomeOf(const QDateTime &time, std::vector<PublishResult> results,
                            const QString &failure = {})
{
    PublishingOutcome outcome;
    outcome.time = time;
    outcome.results = std::move(results);
    outcome.failure = failure;
    return outcome;
}

} // namespace

class PublishingRunnerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void targetsThatDoNotAnswerFailAndLeaveTheHistory();
    void aBrokenSettingIsAFailureOfThePublishing();
    void withoutTargetsTheOutcomeIsEmpty();
    void describesEachTargetsOutcome_data();
    void describesEachTargetsOutcome();
};

void PublishingRunnerTest::targetsThatDoNotAnswerFailAndLeaveTheHistory()
{
    const test::TempDir dir;
    const QByteArray history = test::fixture(u"report/history.csv"_s);
    dir.write(u"history.csv"_s, history);
    const QByteArray port = QByteArray::number(closedPort());
    const PublishingOutcome outcome =
        publish(dir, "[MQTT]\r\nHost=127.0.0.1\r\nPort=" + port +
                         "\r\n[INFLUX]\r\nURL=http://127.0.0.1:" + port + "/\r\n");

    QCOMPARE(outcome.results.size(), std::size_t(2));
    QVERIFY(outcome.results[0].failure.startsWith(u"MQTT broker 127.0.0.1:"_s + port));
    QVERIFY(outcome.results[1].failure.startsWith(u"InfluxDB http://127.0.0.1:"_s + port));
    QVERIFY(!outcome.ok());
    QVERIFY(outcome.mqttOn);
    QVERIFY(!outcome.mqtt.has_value()); // nothing for Home Assistant's restarts
    QCOMPARE(dir.read(u"history.csv"_s), history);
    QVERIFY(!QFile::exists(dir.file(u"history.csv.published"_s)));
    QVERIFY(outcome.time.isValid());
}

void PublishingRunnerTest::aBrokenSettingIsAFailureOfThePublishing()
{
    const test::TempDir dir;
    dir.write(u"history.csv"_s, test::fixture(u"report/history.csv"_s));
    const PublishingOutcome outcome = publish(dir, "[MQTT]\r\nHost=broker\r\nPort=none\r\n");
    QVERIFY(outcome.results.empty());
    QVERIFY2(outcome.failure.endsWith(
                 u"section [MQTT], key Port: 'none' is not a port number from 1 to 65535"_s),
             qPrintable(outcome.failure));
}

void PublishingRunnerTest::withoutTargetsTheOutcomeIsEmpty()
{
    const test::TempDir dir;
    const PublishingOutcome outcome = publish(dir, "[MAIN]\r\nCsvFile=history.csv\r\n");
    QVERIFY(outcome.isEmpty());
    QVERIFY(!outcome.mqttOn);
}

void PublishingRunnerTest::describesEachTargetsOutcome_data()
{
    QTest::addColumn<PublishingOutcome>("outcome");
    QTest::addColumn<QString>("description");
    const QDateTime morning(QDate(2026, 12, 17), QTime(7, 12, 40));
    const PublishResult mqtt{
        u"MQTT broker broker.home:1883"_s, {}, u"the state of 2026-12-16 published"_s, 0};
    const PublishResult influx{u"InfluxDB http://db.home:8086"_s, {}, u"1 day sent"_s, 1};
    const PublishResult lost{
        u"InfluxDB"_s, u"InfluxDB http://db.home:8086: no answer within 10 s"_s, {}, 0};

    QTest::newRow("one") << outcomeOf(morning, {influx})
                         << u"Last publishing: 07:12, InfluxDB http://db.home:8086: 1 day sent"_s;
    QTest::newRow("both") << outcomeOf(morning, {mqtt, lost})
                          << u"Last publishing: 07:12, MQTT broker broker.home:1883: the state of "
                             "2026-12-16 published; failed: InfluxDB http://db.home:8086: no "
                             "answer within 10 s"_s;
    QTest::newRow("settings") << outcomeOf(morning.addDays(-1), {}, u"Broken."_s)
                              << u"Last publishing: 2026-12-16 07:12, failed: Broken."_s;
}

void PublishingRunnerTest::describesEachTargetsOutcome()
{
    QFETCH(PublishingOutcome, outcome);
    QTEST(outcome.description(QDateTime(QDate(2026, 12, 17), QTime(9, 30))), "description");
}

QTEST_GUILESS_MAIN(PublishingRunnerTest)
#include "PublishingRunnerTest.moc"
