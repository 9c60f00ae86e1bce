#include "HomeAssistantWatcher.h"

#include "Exceptions.h"
#include "MqttConnection.h"

#include <QSocketNotifier>
#include <chrono>
#include <utility>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// Well inside the connection's keep-alive of a minute.
constexpr std::chrono::seconds kPumpInterval{1};

} // namespace

HomeAssistantWatcher::HomeAssistantWatcher(TlsRoots roots, QObject *parent)
    : QObject(parent), m_roots(std::move(roots)), m_keepAlive(this)
{
    m_keepAlive.setInterval(kPumpInterval);
    connect(&m_keepAlive, &QTimer::timeout, this, &HomeAssistantWatcher::pump);
}

HomeAssistantWatcher::~HomeAssistantWatcher()
{
    // The notifier goes before the connection that closes its socket.
    m_notifier.reset();
}

void HomeAssistantWatcher::watch(const MqttSettings &settings, std::vector<MqttMessage> messages)
{
    m_messages = std::move(messages);
    if (m_connection && settings == m_settings)
        return;
    drop({});
    m_settings = settings;
    connectToBroker();
}

void HomeAssistantWatcher::stop()
{
    drop({});
}

void HomeAssistantWatcher::connectToBroker()
{
    try {
        m_connection = std::make_unique<MqttConnection>(m_settings, m_roots);
        m_connection->subscribe(m_settings.discoveryPrefix + u"/status"_s,
                                [this](const QString &, const QByteArray &payload) {
                                    // Answered after the pump: the library is
                                    // not to be entered again from its callback.
                                    if (payload == "online")
                                        m_cameOnline = true;
                                });
        m_notifier =
            std::make_unique<QSocketNotifier>(m_connection->socket(), QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &HomeAssistantWatcher::pump);
        m_keepAlive.start();
    } catch (const std::exception &error) {
        drop(messageOf(error));
    }
}

void HomeAssistantWatcher::pump()
{
    if (!m_connection)
        return;
    try {
        m_connection->pump(std::chrono::milliseconds(0));
        if (std::exchange(m_cameOnline, false)) {
            m_connection->publishRetained(m_messages);
            Q_EMIT republished();
        }
    } catch (const std::exception &error) {
        drop(messageOf(error));
    }
}

void HomeAssistantWatcher::drop(const QString &why)
{
    m_keepAlive.stop();
    if (m_notifier) {
        // Quiet before its socket closes; deleted later, as this may run in
        // its own signal.
        m_notifier->setEnabled(false);
        m_notifier.release()->deleteLater();
    }
    m_connection.reset();
    m_cameOnline = false;
    if (!why.isEmpty())
        Q_EMIT dropped(why);
}

} // namespace vellmora
