/*
 * Builds a private session bus with a gnome-keyring-daemon on it, then drives the pair over D-Bus
 * and with secret-tool. The constructor starts the bus first, hands its address to the daemon
 * through the environment, and counts the daemon as ready once its login collection answers that
 * it is unlocked. lock() talks to the daemon over a short-lived connection, while search() and
 * clear() run secret-tool with that same address. The daemon is a client of the bus, so teardown
 * goes the other way round.
 */
#include "KeyringService.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <stdexcept>

namespace vellmora::test {

namespace {

const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kLogin = QStringLiteral("/org/freedesktop/secrets/collection/login");

// No <servicedir>: nothing is started on demand, so only the keyring of the
// test answers, and only once it runs.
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

// A fresh connection per question, so the test's own state never lingers on
// the bus between two of them.
class BusClient
{
public:
    // Qt keeps connections in a process-wide table by name, and connectToBus with a name in use
    // hands back the old connection; the counter gives keyring-test-1, keyring-test-2 and so on.
    // m_name is declared before m_bus because m_bus is initialised from it.
    explicit BusClient(const QString &address)
        : m_name(QStringLiteral("keyring-test-%1").arg(++s_count)),
          m_bus(QDBusConnection::connectToBus(address, m_name))
    {}
    ~BusClient() { QDBusConnection::disconnectFromBus(m_name); }
    // Two copies would share one name, and the first to go would disconnect it for the other.
    BusClient(const BusClient &) = delete;
    BusClient &operator=(const BusClient &) = delete;

    QDBusConnection &bus() { return m_bus; }

private:
    static inline int s_count = 0;
    QString m_name;
    QDBusConnection m_bus;
};

} // namespace

KeyringService::KeyringService()
{
    const QString socket = m_dir.file(QStringLiteral("bus"));
    m_dir.write(QStringLiteral("bus.conf"), QString::fromLatin1(kBusConfig).arg(socket).toUtf8());
    m_busAddress = QStringLiteral("unix:path=") + socket;
    // With --nofork the daemon stays in the process started here, so stopping that process stops
    // the bus.
    m_bus = std::make_unique<ServerProcess>(
        QStringLiteral("dbus-daemon"), QStringLiteral("/usr/bin/dbus-daemon"),
        QStringList{QStringLiteral("--nofork"),
                    QStringLiteral("--config-file=") + m_dir.file(QStringLiteral("bus.conf"))},
        m_dir.file(QStringLiteral("bus.log")));
    // The socket file is the sign that the bus is up; the keyring daemon started below has to find
    // it there to register its name.
    m_bus->start([&] { return QFileInfo::exists(socket); });

    // --unlock reads the login keyring's password from standard input and
    // creates the keyring with it; the home is the test's, so no keyring of
    // the machine's user is touched.
    const QString home = m_dir.file(QStringLiteral("home"));
    QDir().mkpath(home + QStringLiteral("/data"));
    QDir().mkpath(home + QStringLiteral("/run"));
    // The XDG rules ask for a runtime directory that its owner alone can enter (0700).
    QFile::setPermissions(home + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // env sets the variables for this child alone; the environment of the test process stays as it
    // is.
    m_keyring = std::make_unique<ServerProcess>(
        QStringLiteral("gnome-keyring-daemon"), QStringLiteral("/usr/bin/env"),
        QStringList{QStringLiteral("HOME=") + home,
                    QStringLiteral("XDG_DATA_HOME=") + home + QStringLiteral("/data"),
                    QStringLiteral("XDG_RUNTIME_DIR=") + home + QStringLiteral("/run"),
                    QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + m_busAddress,
                    QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                    QStringLiteral("printf 'keyring password' | exec /usr/bin/gnome-keyring-daemon "
                                   "--foreground --unlock --components=secrets")},
        m_dir.file(QStringLiteral("keyring.log")));
    m_keyring->start([&] {
        BusClient client(m_busAddress);
        // The order matters: interface() is null on a connection that failed, so isConnected() has
        // to be asked first.
        if (!client.bus().isConnected() ||
            !client.bus().interface()->isServiceRegistered(kService).value())
            return false;
        QDBusMessage get = QDBusMessage::createMethodCall(
            kService, kLogin, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
        const QDBusMessage reply = client.bus().call(get, QDBus::Block, 5000);
        // A registered name is not enough: only Locked = false ends the wait. An error or a
        // timeout is no ReplyMessage and means asking again.
        return reply.type() == QDBusMessage::ReplyMessage &&
               !reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
    });
}

KeyringService::~KeyringService()
{
    // The daemon goes while its bus still runs, so it never loses the connection under it.
    m_keyring->stop();
    m_bus->stop();
}

QProcessEnvironment KeyringService::environment(QProcessEnvironment base) const
{
    // Replaces an address already in base, such as that of the user's own session.
    base.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    return base;
}

void KeyringService::lock()
{
    BusClient client(m_busAddress);
    QDBusMessage lock = QDBusMessage::createMethodCall(
        kService, QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
    // Lock takes an array of object paths, which this list type is marshalled to.
    lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kLogin)});
    const QDBusMessage reply = client.bus().call(lock, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw std::runtime_error("the keyring did not lock: " + reply.errorMessage().toStdString());
}

QString KeyringService::secretTool(const QStringList &arguments) const
{
    QProcess tool;
    // Starts from an empty environment, so the tool sees the bus address and nothing of the user's
    // session.
    tool.setProcessEnvironment(environment(QProcessEnvironment()));
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral("/usr/bin/secret-tool"), arguments);
    // Also false when the tool could not be started at all.
    if (!tool.waitForFinished(10000))
        throw std::runtime_error("secret-tool did not end within 10 s");
    return QString::fromUtf8(tool.readAll());
}

QString KeyringService::search(const QString &attribute, const QString &value) const
{
    // Without --all secret-tool would stop at the first match.
    return secretTool({QStringLiteral("search"), QStringLiteral("--all"), attribute, value});
}

void KeyringService::clear(const QString &attribute, const QString &value) const
{
    secretTool({QStringLiteral("clear"), attribute, value});
}

} // namespace vellmora::test
