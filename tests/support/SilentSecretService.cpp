/*
 * Owns the secret service's bus name on a private bus and leaves its callers waiting, so a test
 * can see how a client copes with a service that does not answer. Calls are handled by a virtual
 * object living in a thread of its own, while the constructor and destructor run on the caller's
 * thread.
 */
#include "SilentSecretService.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFileInfo>
#include <stdexcept>

namespace vellmora::test {

namespace {

// Names the connection in Qt's process-wide table, which is how the destructor finds the one that
// the constructor opened.
const QString kConnection = QStringLiteral("silent-secret-service");

// No <servicedir>: nothing else is started on demand.
const char kBusConfig[] =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Takes every call and answers none, but that the collections are not
// locked: the store is to wait for the items themselves.
class Silence final : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Get carries the interface name and then the property name, so argument 1 is the
        // property.
        if (message.member() == QStringLiteral("Get") &&
            message.arguments().value(1).toString() == QStringLiteral("Locked")) {
            QDBusConnection(connection)
                .send(message.createReply(QVariant::fromValue(QDBusVariant(false))));
        }
        // Claims the message as handled; with false, Qt would send an error reply and the caller
        // would not be left waiting.
        return true;
    }
};

} // namespace

SilentSecretService::SilentSecretService()
{
    const QString socket = m_dir.file(QStringLiteral("bus"));
    m_dir.write(QStringLiteral("bus.conf"), QString::fromLatin1(kBusConfig).arg(socket).toUtf8());
    m_busAddress = QStringLiteral("unix:path=") + socket;
    m_bus = std::make_unique<ServerProcess>(
        QStringLiteral("dbus-daemon"), QStringLiteral("/usr/bin/dbus-daemon"),
        QStringList{QStringLiteral("--nofork"),
                    QStringLiteral("--config-file=") + m_dir.file(QStringLiteral("bus.conf"))},
        m_dir.file(QStringLiteral("bus.log")));
    m_bus->start([&] { return QFileInfo::exists(socket); });

    QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, kConnection);
    // Has no parent, as moveToThread() requires, and is deleted through deleteLater when the
    // thread finishes.
    m_silence = new Silence;
    m_silence->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_silence, &QObject::deleteLater);
    m_thread.start();
    // SubPath makes the object answer for every path below the root. It is registered before the
    // name is taken, so whoever sees the name already meets the silence.
    if (!bus.registerVirtualObject(QStringLiteral("/"), m_silence, QDBusConnection::SubPath) ||
        !bus.registerService(QStringLiteral("org.freedesktop.secrets"))) {
        // The destructor does not run when the constructor throws, and destroying a QThread that
        // still runs aborts the program.
        m_thread.quit();
        m_thread.wait();
        throw std::runtime_error("could not own org.freedesktop.secrets on the private bus");
    }
}

SilentSecretService::~SilentSecretService()
{
    // connectToBus() with a name in use returns that existing connection. The object is
    // unregistered before its thread ends and deletes it, and the bus goes last.
    QDBusConnection::connectToBus(m_busAddress, kConnection).unregisterObject(QStringLiteral("/"));
    QDBusConnection::disconnectFromBus(kConnection);
    m_thread.quit();
    m_thread.wait();
    m_bus->stop();
}

} // namespace vellmora::test
