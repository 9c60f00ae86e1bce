// Vellmora --publish and the publishing after --collect, run as a process in
// a bare environment against a loopback device, Debian's mosquitto and
// influxd.
#include "CollectionStatus.h"
#include "ConsoleProgram.h"
#include "DayFiles.h"
#include "HistoryLock.h"
#include "HomeAssistantServer.h"
#include "HomeAssistantTemplate.h"
#include "InfluxDbServer.h"
#include "LoopbackDevice.h"
#include "MosquittoBroker.h"
#include "MqttRetainedReader.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vellmora;

namespace {

using test::day;
using test::Finished;

// The device serves yesterday's file; the history holds the 30 days before;
// the settings file has sections beside [MAIN].
void prepare(const test::TempDir &dir, test::LoopbackDevice &device, const QString &sections)
{
    device.serve(test::dataTarget(1),
                 test::Response::ok(day(1) + "T23:59:00,main,4830.25,0.004,no error\r\n"));
    QByteArray history = "Date;Value\r\n";
    for (int daysBack = 31; daysBack >= 2; --daysBack)
        history += day(daysBack) + ';' + QByteArray::number(4700 + 4 * (31 - daysBack)) + "\r\n";
    dir.write(u"Values.csv"_s, history);
    dir.write(u"config.ini"_s, (test::mainSection(device.baseUrl(), u"2"_s, dir.file(u"Log/"_s),
                                                  dir.file(u"Values.csv"_s)) +
                                sections)
                                   .toUtf8());
}

Finished runWith(const test::TempDir &dir, const QStringList &arguments)
{
    return test::runProgram(QStringLiteral(VELLMORA_EXECUTABLE),
                            arguments + QStringList{u"--config"_s, dir.file(u"config.ini"_s)}, {});
}

class PublishModeTest : public ::testing::Test
{
protected:
    PublishModeTest() { m_influx.createDatabase(u"home"_s); }

    void prepare(const QString &sections) { ::prepare(m_dir, m_device, sections); }

    QString targets() const
    {
        return u"[MQTT]\r\nHost=127.0.0.1\r\nPort=%1\r\n[INFLUX]\r\nURL=http://127.0.0.1:%2\r\n"
               "Database=home\r\n"_s.arg(m_broker.port())
                   .arg(m_influx.port());
    }

    Finished run(const QStringList &arguments) const { return runWith(m_dir, arguments); }

    qint64 pointsInInflux() const
    {
        const QJsonObject answer =
            QJsonDocument::fromJson(m_influx.query(u"home"_s, u"SELECT count(reading) FROM gas"_s))
                .object();
        return answer.value("results"_L1)[0][u"series"_s][0][u"values"_s][0][1].toInteger();
    }

    test::TempDir m_dir;
    test::LoopbackDevice m_device;
    test::MosquittoBroker m_broker;
    test::InfluxDbServer m_influx;
};

TEST_F(PublishModeTest, ACollectionPublishesTheNewDayAfterSavingIt)
{
    prepare(targets());
    const Finished finished = run({u"--collect"_s});
    EXPECT_EQ(finished.exitCode, 0) << finished.err.data();
    EXPECT_TRUE(finished.out.contains(day(1) + ";4830.25")) << finished.out.data();
    EXPECT_TRUE(finished.out.contains(
        "InfluxDB http://127.0.0.1:" + QByteArray::number(m_influx.port()) + ": 31 days sent."))
        << finished.out.data();
    EXPECT_EQ(pointsInInflux(), 31);
    const QByteArray state = test::MqttRetainedReader(m_broker.port())
                                 .read(u"vellmora/gasmeter/state"_s)
                                 .at(u"vellmora/gasmeter/state"_s);
    EXPECT_EQ(QJsonDocument::fromJson(state).object().value("reading"_L1).toDouble(), 4830.25);
}

// Every line of yesterday's file reports an error: the run writes its 0.00
// as it always has, and neither Home Assistant nor the database takes it for
// a reading.
TEST_F(PublishModeTest, ADayFileWithoutAValueNeverReachesHomeAssistantOrTheDatabase)
{
    prepare(targets());
    m_device.serve(test::dataTarget(1),
                   test::Response::ok(test::dataFile(
                       QDate::currentDate().addDays(-1),
                       {.startValue = 4830, .perMinute = 0.004, .lines = 1440, .errorEvery = 1})));
    const Finished finished = run({u"--collect"_s});
    EXPECT_EQ(finished.exitCode, 0) << finished.err.data();
    EXPECT_TRUE(m_dir.read(u"Values.csv"_s).endsWith(day(1) + ";0.00\r\n"));
    EXPECT_EQ(pointsInInflux(), 30);
    const QJsonObject state = QJsonDocument::fromJson(test::MqttRetainedReader(m_broker.port())
                                                          .read(u"vellmora/gasmeter/state"_s)
                                                          .at(u"vellmora/gasmeter/state"_s))
                                  .object();
    EXPECT_EQ(state.value("reading"_L1).toDouble(), 4816);
    EXPECT_EQ(state.value("date"_L1).toString(), QString::fromLatin1(day(2)));
}

TEST_F(PublishModeTest, ATargetThatIsDownEndsWithThreeAndTheNextRunSendsThePendingDays)
{
    prepare(targets());
    m_influx.stop();
    const Finished down = run({u"--collect"_s, u"--quiet"_s});
    EXPECT_EQ(down.exitCode, 3);
    EXPECT_EQ(down.out, QByteArray());
    EXPECT_TRUE(down.err.startsWith("Vellmora: InfluxDB http://127.0.0.1:" +
                                    QByteArray::number(m_influx.port()) + ": could not connect"))
        << down.err.data();
    // Saved all the same, and the broker got its part.
    EXPECT_TRUE(m_dir.read(u"Values.csv"_s).endsWith(day(1) + ";4830.25\r\n"));
    EXPECT_TRUE(test::MqttRetainedReader(m_broker.port())
                    .read(u"vellmora/gasmeter/state"_s)
                    .contains(u"vellmora/gasmeter/state"_s));
    const std::optional<CollectionStatus> status =
        CollectionStatus::read(CollectionStatus::pathFor(m_dir.file(u"Values.csv"_s)));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->exitCode, 3);
    EXPECT_TRUE(status->message.contains(u"could not connect"_s)) << qPrintable(status->message);

    m_influx.start();
    const Finished next = run({u"--collect"_s});
    EXPECT_EQ(next.exitCode, 0) << next.err.data();
    EXPECT_EQ(pointsInInflux(), 31);
}

// The days that the record beside the history holds for its one target.
qsizetype recordedDays(const QByteArray &record)
{
    static const QRegularExpression day(uR"(^\d{4}-\d\d-\d\d )"_s,
                                        QRegularExpression::MultilineOption);
    return QString::fromUtf8(record).count(day);
}

// A second run that starts while the first still publishes, after its
// collection, finds the history in use: it sends nothing again and leaves
// the first run's status alone.
TEST_F(PublishModeTest, ASecondRunWhileTheFirstPublishesFindsTheHistoryInUse)
{
    prepare(targets());
    const QString history = m_dir.file(u"Values.csv"_s);
    QProcess first;
    {
        // Holds the first run in its publishing, once its collection is saved.
        const HistoryLock publishing(history, HistoryLock::Scope::Publishing, 0ms);
        test::startProgram(first, QStringLiteral(VELLMORA_EXECUTABLE),
                           {u"--collect"_s, u"--config"_s, m_dir.file(u"config.ini"_s)}, {});
        QDeadlineTimer saved(30s);
        while (!m_dir.read(u"Values.csv"_s).contains(day(1)) && !saved.hasExpired())
            QThread::msleep(5);
        ASSERT_FALSE(saved.hasExpired());

        const Finished second = run({u"--collect"_s});
        EXPECT_EQ(second.exitCode, 1);
        EXPECT_EQ(second.err, test::consoleText("Vellmora: The history file \"" +
                                                history.toUtf8() +
                                                "\" is in use by another run.\n"));
    }
    const Finished firstFinished = test::finish(first);
    EXPECT_EQ(firstFinished.exitCode, 0) << firstFinished.err.data();
    EXPECT_TRUE(firstFinished.out.contains(
        "InfluxDB http://127.0.0.1:" + QByteArray::number(m_influx.port()) + ": 31 days sent."))
        << firstFinished.out.data();

    const std::optional<CollectionStatus> status =
        CollectionStatus::read(CollectionStatus::pathFor(history));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->exitCode, 0);
    EXPECT_EQ(status->daysAdded, 1);
    EXPECT_EQ(status->failedRuns, 0);
    EXPECT_EQ(recordedDays(m_dir.read(u"Values.csv.published"_s)), 31);

    const Finished third = run({u"--collect"_s});
    EXPECT_EQ(third.exitCode, 0) << third.err.data();
    EXPECT_TRUE(third.out.contains(": no new day to send.")) << third.out.data();
    EXPECT_EQ(pointsInInflux(), 31);
}

// Runs started at once, publishing to the broker and the database: each
// day reaches the database once, and the status tells of one whole run.
TEST_F(PublishModeTest, RunsStartedAtOnceSendEachDayOnce)
{
    prepare(targets());
    QProcess runs[3];
    for (QProcess &process : runs)
        test::startProgram(process, QStringLiteral(VELLMORA_EXECUTABLE),
                           {u"--collect"_s, u"--config"_s, m_dir.file(u"config.ini"_s)}, {});
    int sent = 0;
    int collected = 0;
    for (QProcess &process : runs) {
        const Finished finished = test::finish(process);
        if (finished.exitCode == 0) {
            ++collected;
            static const QRegularExpression days(uR"(: (\d+) days? sent\.)"_s);
            if (const QRegularExpressionMatch match = days.match(QString::fromUtf8(finished.out));
                match.hasMatch())
                sent += match.captured(1).toInt();
        } else {
            EXPECT_EQ(finished.exitCode, 1);
            EXPECT_TRUE(finished.err.endsWith(test::consoleText("\" is in use by another run.\n")))
                << finished.err.data();
        }
    }
    EXPECT_GE(collected, 1);
    EXPECT_EQ(sent, 31);
    EXPECT_EQ(pointsInInflux(), 31);
    EXPECT_EQ(recordedDays(m_dir.read(u"Values.csv.published"_s)), 31);
    const std::optional<CollectionStatus> status =
        CollectionStatus::read(CollectionStatus::pathFor(m_dir.file(u"Values.csv"_s)));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->exitCode, 0);
    EXPECT_EQ(status->failedRuns, 0);
}

// Publishing that failed in the background and then works from --publish:
// the health no longer tells of the failures.
TEST_F(PublishModeTest, APublishThatReachesEveryTargetEndsTheFailuresInTheStatus)
{
    prepare(targets());
    m_influx.stop();
    EXPECT_EQ(run({u"--collect"_s, u"--quiet"_s}).exitCode, 3);
    EXPECT_EQ(run({u"--collect"_s, u"--quiet"_s}).exitCode, 3);
    const QString path = CollectionStatus::pathFor(m_dir.file(u"Values.csv"_s));
    ASSERT_TRUE(CollectionStatus::read(path));
    EXPECT_EQ(CollectionStatus::read(path)->failedPublishings, 2);

    m_influx.start();
    const Finished published = run({u"--publish"_s});
    EXPECT_EQ(published.exitCode, 0) << published.err.data();
    const std::optional<CollectionStatus> status = CollectionStatus::read(path);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->failedPublishings, 0);
    EXPECT_EQ(status->publishingMessage, QString());
    // What the background run itself did stays as it was.
    EXPECT_EQ(status->exitCode, 3);
    EXPECT_EQ(status->failedRuns, 0);
}

TEST_F(PublishModeTest, ABrokenSettingStopsPublishingButNotTheCollection)
{
    prepare(targets() + u"Version=3\r\n"_s);
    const QByteArray why = "The settings file " + m_dir.file(u"config.ini"_s).toUtf8() +
                           ", section [INFLUX], key Version: ";

    const Finished collected = run({u"--collect"_s});
    EXPECT_EQ(collected.exitCode, 3);
    EXPECT_TRUE(collected.err.contains(why)) << collected.err.data();
    EXPECT_TRUE(m_dir.read(u"Values.csv"_s).endsWith(day(1) + ";4830.25\r\n"));

    const Finished published = run({u"--publish"_s});
    EXPECT_EQ(published.exitCode, 1);
    EXPECT_TRUE(published.err.contains(why)) << published.err.data();
    EXPECT_TRUE(test::MqttRetainedReader(m_broker.port()).read(u"#"_s).empty());
}

TEST_F(PublishModeTest, ADryRunPrintsWhatWouldGoWithoutSendingIt)
{
    prepare(u"[MQTT]\r\nHost=127.0.0.1\r\nPort=%1\r\nUser=vellmora\r\nPassword=hunter2\r\n"
            "[INFLUX]\r\nURL=http://admin:hunter2@127.0.0.1:%2\r\nDatabase=home\r\n"_s
                .arg(m_broker.port())
                .arg(m_influx.port()));
    const Finished finished = run({u"--publish"_s, u"--dry-run"_s});
    EXPECT_EQ(finished.exitCode, 0) << finished.err.data();
    const QByteArray out = finished.out;
    EXPECT_TRUE(out.contains("\nhomeassistant/sensor/vellmora_gasmeter/reading/config {"))
        << out.data();
    EXPECT_TRUE(out.contains("\nvellmora/gasmeter/state {\"consumption\":4,\"date\":\"" + day(2) +
                             "\",\"reading\":4816}\n"))
        << out.data();
    EXPECT_TRUE(out.contains("\ngas,meter=gasmeter reading=4700 ")) << out.data();
    EXPECT_EQ(out.count("\ngas,meter=gasmeter "), 30);
    EXPECT_FALSE(out.contains("hunter2")) << out.data();

    EXPECT_EQ(pointsInInflux(), 0);
    EXPECT_TRUE(test::MqttRetainedReader(m_broker.port()).read(u"#"_s).empty());
}

// Home Assistant's long-term statistics, against the stand-in alone.
class StatisticsInHomeAssistantTest : public ::testing::Test
{
protected:
    // Qt runs the stand-in's event loop only beside a QCoreApplication, made
    // once on the main thread.
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "PublishModeTest";
        static char *argv[] = {name, nullptr};
        static const QCoreApplication application(argc, argv);
    }

    QString section(const QString &token) const
    {
        return u"[HOMEASSISTANT]\r\nURL=%1\r\nToken=%2\r\n"_s.arg(m_server.url(), token);
    }

    test::TempDir m_dir;
    test::LoopbackDevice m_device;
    test::HomeAssistantServer m_server;
};

TEST_F(StatisticsInHomeAssistantTest, ARefusedTokenEndsWithThreeAndTheNextPublishingSendsEveryDay)
{
    prepare(m_dir, m_device, section(u"an-old-t0ken"_s));
    const Finished refused = runWith(m_dir, {u"--collect"_s, u"--quiet"_s});
    EXPECT_EQ(refused.exitCode, 3);
    EXPECT_TRUE(refused.err.startsWith("Vellmora: Home Assistant " + m_server.url().toUtf8() +
                                       ": the access token was refused"))
        << refused.err.data();
    EXPECT_FALSE(refused.err.contains("an-old-t0ken"));
    EXPECT_TRUE(m_dir.read(u"Values.csv"_s).endsWith(day(1) + ";4830.25\r\n"));
    const std::optional<CollectionStatus> status =
        CollectionStatus::read(CollectionStatus::pathFor(m_dir.file(u"Values.csv"_s)));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->exitCode, 3);

    prepare(m_dir, m_device, section(u"t0ken-of-an-admin"_s));
    m_dir.write(u"Values.csv"_s, m_dir.read(u"Values.csv"_s) + day(1) + ";4830.25\r\n");
    const Finished dryRun = runWith(m_dir, {u"--publish"_s, u"--dry-run"_s});
    EXPECT_EQ(dryRun.exitCode, 0) << dryRun.err.data();
    EXPECT_EQ(dryRun.out.count("{\"metadata\":"), 1) << dryRun.out.data();
    EXPECT_FALSE(dryRun.out.contains("t0ken-of-an-admin")) << dryRun.out.data();
    EXPECT_EQ(m_server.importedRows(), 0);

    const Finished published = runWith(m_dir, {u"--publish"_s});
    EXPECT_EQ(published.exitCode, 0) << published.err.data();
    EXPECT_TRUE(published.out.contains(": 31 days sent from " + day(31) + "."))
        << published.out.data();
    EXPECT_EQ(m_server.rows(u"vellmora:gas_meter"_s).size(), 31u);

    const Finished removed = runWith(m_dir, {u"--publish"_s, u"--remove"_s});
    EXPECT_EQ(removed.exitCode, 0) << removed.err.data();
    EXPECT_EQ(m_server.statistics(), QStringList());
}

QJsonObject json(const QByteArray &payload)
{
    return QJsonDocument::fromJson(payload).object();
}

// The collection's health in Home Assistant, against mosquitto alone.
class HealthInHomeAssistantTest : public ::testing::Test
{
protected:
    static constexpr auto kProblem =
        "homeassistant/binary_sensor/vellmora_gasmeter/collection_problem/config";
    static constexpr auto kLastCollection =
        "homeassistant/sensor/vellmora_gasmeter/last_collection/config";
    static constexpr auto kHealth = "vellmora/gasmeter/health";

    // The history holds every day a run looks at, up to four days ago.
    HealthInHomeAssistantTest()
    {
        QByteArray history = "Date;Value\r\n";
        for (int daysBack = 30; daysBack >= 4; --daysBack)
            history += day(daysBack) + ';' + QByteArray::number(4800 - daysBack) + "\r\n";
        m_dir.write(u"Values.csv"_s, history);
    }

    void configure(const QString &url, const QString &dayCount = u"30"_s)
    {
        m_dir.write(
            u"config.ini"_s,
            (test::mainSection(url, dayCount, m_dir.file(u"Log/"_s), m_dir.file(u"Values.csv"_s)) +
             u"[MQTT]\r\nHost=127.0.0.1\r\nPort=%1\r\n"_s.arg(m_broker.port()))
                .toUtf8());
    }

    int run(const QStringList &arguments) const
    {
        return test::runProgram(QStringLiteral(VELLMORA_EXECUTABLE),
                                arguments + QStringList{u"--config"_s, m_dir.file(u"config.ini"_s)},
                                {})
            .exitCode;
    }

    std::map<QString, QByteArray> retained() const
    {
        return test::MqttRetainedReader(m_broker.port()).read(u"#"_s);
    }

    test::TempDir m_dir;
    test::MosquittoBroker m_broker;
};

TEST_F(HealthInHomeAssistantTest, RunsThatBringNoDayTurnTheProblemOnAndAGoodRunOff)
{
    const QString silent = test::LoopbackDevice().baseUrl();
    configure(silent);
    EXPECT_EQ(run({u"--collect"_s, u"--quiet"_s}), 0);
    EXPECT_EQ(run({u"--collect"_s, u"--quiet"_s}), 0);

    std::map<QString, QByteArray> messages = retained();
    ASSERT_TRUE(messages.contains(QString::fromLatin1(kProblem)));
    const QJsonObject problem = json(messages.at(QString::fromLatin1(kProblem)));
    EXPECT_EQ(problem.value("name"_L1).toString(), u"Collection problem"_s);
    EXPECT_EQ(problem.value("device_class"_L1).toString(), u"problem"_s);
    EXPECT_EQ(problem.value("state_topic"_L1).toString(), QString::fromLatin1(kHealth));
    EXPECT_EQ(problem.value("json_attributes_topic"_L1).toString(), QString::fromLatin1(kHealth));
    // On the device of the readings.
    const QJsonObject reading =
        json(messages.at(u"homeassistant/sensor/vellmora_gasmeter/reading/config"_s));
    EXPECT_EQ(problem.value("device"_L1), reading.value("device"_L1));
    const QJsonObject lastCollection = json(messages.at(QString::fromLatin1(kLastCollection)));
    EXPECT_EQ(lastCollection.value("device_class"_L1).toString(), u"timestamp"_s);
    EXPECT_EQ(lastCollection.value("entity_category"_L1).toString(), u"diagnostic"_s);
    EXPECT_EQ(lastCollection.value("device"_L1), reading.value("device"_L1));

    const QByteArray health = messages.at(QString::fromLatin1(kHealth));
    // payload_on is Home Assistant's default, "ON".
    EXPECT_EQ(test::renderedValue(problem, health), u"ON"_s) << health.data();
    const QJsonObject attributes = json(health);
    EXPECT_TRUE(attributes.value("message"_L1)
                    .toString()
                    .startsWith(u"Vellmora has collected no day after "_s +
                                QString::fromLatin1(day(4)) + u": the device at "_s + silent +
                                u" does not answer"_s))
        << health.data();
    const QDate firstMissing = QDate::fromString(QString::fromLatin1(day(3)), Qt::ISODate);
    EXPECT_EQ(attributes.value("out_of_reach"_L1).toString(),
              firstMissing.addDays(31).toString(Qt::ISODate));
    // A timestamp sensor takes only a time with its zone.
    static const QRegularExpression withZone(
        uR"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)$)"_s);
    EXPECT_TRUE(withZone.match(attributes.value("last_success"_L1).toString()).hasMatch())
        << health.data();
    const QString last = test::renderedValue(lastCollection, health);
    EXPECT_TRUE(withZone.match(last).hasMatch()) << health.data();
    EXPECT_LT(
        std::abs(QDateTime::fromString(last, Qt::ISODate).secsTo(QDateTime::currentDateTime())),
        120);

    test::LoopbackDevice device;
    for (int daysBack = 3; daysBack >= 1; --daysBack)
        device.serve(test::dataTarget(daysBack),
                     test::Response::ok(day(daysBack) + "T23:59:00,main,4800.5,0,no error\r\n"));
    configure(device.baseUrl());
    EXPECT_EQ(run({u"--collect"_s, u"--quiet"_s}), 0);
    const QByteArray good = retained().at(QString::fromLatin1(kHealth));
    EXPECT_EQ(test::renderedValue(problem, good), u"OFF"_s) << good.data();
    EXPECT_EQ(json(good).value("message"_L1).toString(), QString());

    EXPECT_EQ(run({u"--publish"_s, u"--remove"_s}), 0);
    messages = retained();
    EXPECT_TRUE(messages.empty()) << messages.begin()->first.toStdString();
}

TEST_F(HealthInHomeAssistantTest, AFailedRunStillPublishesItsHealth)
{
    configure(u"http://127.0.0.1:9/"_s, u"abc"_s);
    EXPECT_EQ(run({u"--collect"_s, u"--quiet"_s}), 1);
    EXPECT_EQ(run({u"--collect"_s, u"--quiet"_s}), 1);
    const std::map<QString, QByteArray> messages = retained();
    ASSERT_TRUE(messages.contains(QString::fromLatin1(kHealth)));
    const QJsonObject health = json(messages.at(QString::fromLatin1(kHealth)));
    EXPECT_EQ(health.value("problem"_L1).toString(), u"ON"_s);
    EXPECT_TRUE(health.value("message"_L1)
                    .toString()
                    .startsWith(u"Vellmora's collection failed 2 times in a row"_s))
        << health.value("message"_L1).toString().toStdString();
    EXPECT_TRUE(health.value("last_success"_L1).isNull());
    // Nothing of the readings: the run that failed saved no history.
    EXPECT_FALSE(messages.contains(u"vellmora/gasmeter/state"_s));
}

} // namespace
