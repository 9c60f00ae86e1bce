#include "HomeAssistantWatcher.h"

#include "LoopbackSocket.h"
#include "MosquittoBroker.h"
#include "MqttConnection.h"
#include "MqttRetainedReader.h"
#include "Publication.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace vellmora;

class HomeAssistantWatcherTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void onlineBringsTheDiscoveryBack();
    void aBrokerThatCannotBeReachedIsGivenUpQuietly();
};

void HomeAssistantWatcherTest::onlineBringsTheDiscoveryBack()
{
    const test::MosquittoBroker broker;
    MqttSettings settings;
    settings.host = u"127.0.0.1"_s;
    settings.port = broker.port();
    const ConsumptionSeries series({{QDate(2026, 12, 15), 4711.25}, {QDate(2026, 12, 16), 4713.5}});
    const std::vector<MqttMessage> messages = mqttMessages(settings, series, false, u"EUR"_s);
    MqttConnection(settings, TlsRoots()).publishRetained(messages);

    HomeAssistantWatcher watcher;
    QSignalSpy republished(&watcher, &HomeAssistantWatcher::republished);
    watcher.watch(settings, messages);
    QVERIFY(watcher.isWatching());

    // The broker lost a sensor's discovery, then Home Assistant starts.
    const QString config = messages.front().topic;
    QVERIFY(config.endsWith(u"/config"_s));
    test::MqttRetainedReader homeAssistant(broker.port());
    homeAssistant.publishRetained(config, {});
    QVERIFY(!homeAssistant.read(u"homeassistant/#"_s).contains(config));
    homeAssistant.publishRetained(u"homeassistant/status"_s, "online");

    QVERIFY(republished.wait(10'000));
    const std::map<QString, QByteArray> retained = homeAssistant.read(u"#"_s);
    for (const MqttMessage &message : messages)
        QCOMPARE(retained.at(message.topic), message.payload);
    QVERIFY(watcher.isWatching());
}

void HomeAssistantWatcherTest::aBrokerThatCannotBeReachedIsGivenUpQuietly()
{
    quint16 port = 0;
    test::listenOnLoopback(false, 0, port).reset();
    MqttSettings settings;
    settings.host = u"127.0.0.1"_s;
    settings.port = port;

    HomeAssistantWatcher watcher;
    QSignalSpy dropped(&watcher, &HomeAssistantWatcher::dropped);
    watcher.watch(settings, {{u"homeassistant/sensor/x/config"_s, "{}"}});
    QVERIFY(!watcher.isWatching());
    QCOMPARE(dropped.size(), 1);
    QVERIFY(dropped.front().front().toString().startsWith(
        u"MQTT broker 127.0.0.1:%1: no connection"_s.arg(port)));
}

QTEST_GUILESS_MAIN(HomeAssistantWatcherTest)
#include "HomeAssistantWatcherTest.moc"
