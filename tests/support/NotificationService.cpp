/*
 * Brings up a virtual X server, a private D-Bus daemon and dunst, in that order, because dunst is
 * given both the display number found in Xvfb's log and the socket path of the bus. The last wait
 * of the constructor is for dunst to own the notification name on that bus. received() and
 * onScreen() then question dunst over short-lived connections, and received() changes what it
 * looks at, since it closes the open notifications first. The destructor stops the servers in the
 * reverse order.
 */
#include "NotificationService.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVariantMap>
#include <algorithm>
#include <stdexcept>

namespace vellmora::test {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kDunstInterface = QStringLiteral("org.dunstproject.cmd0");

// No <servicedir>: nothing is started on demand, so only the dunst of the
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

// Notifications stay until closed, so that none expires before it is read.
const char kDunstConfig[] = R"([global]
    font = DejaVu Sans 10
    width = 420
    offset = 12x12
    timeout = 0
    history_length = 100
[urgency_critical]
    timeout = 0
)";

// A fresh connection per question, so the test's own state never lingers on
// the bus between two of them.
class BusClient
{
public:
    // Qt keeps its bus connections in a process-wide table keyed by name, so the counter gives
    // each client a name of its own: test-1, test-2 and so on. Reusing a name would hand back an
    // existing connection.
    explicit BusClient(const QString &address)
        : m_name(QStringLiteral("test-%1").arg(++s_count)),
          m_bus(QDBusConnection::connectToBus(address, m_name))
    {}
    // Drops the table's reference by name; the link itself ends with the last QDBusConnection that
    // refers to it, here m_bus, which is destroyed just after this body.
    ~BusClient() { QDBusConnection::disconnectFromBus(m_name); }
    BusClient(const BusClient &) = delete;
    BusClient &operator=(const BusClient &) = delete;

    QDBusConnection &bus() { return m_bus; }

private:
    static inline int s_count = 0;
    // Must stay declared before m_bus, whose initialiser reads it.
    QString m_name;
    QDBusConnection m_bus;
};

// A value still wrapped in a QDBusVariant has no direct text form and is unwrapped first. An
// invalid QVariant, as from a key that a map lacks, gives an empty string.
QString text(const QVariant &value)
{
    if (value.canConvert<QDBusVariant>())
        return value.value<QDBusVariant>().variant().toString();
    return value.toString();
}

} // namespace

NotificationService::NotificationService()
{
    // Xvfb picks a free display and writes its number, once it serves it.
    const QString xvfbLog = m_dir.file(QStringLiteral("xvfb.log"));
    // The 1 after -displayfd is stdout, which ServerProcess sends to the log file, so the log is
    // where the display number turns up.
    m_xvfb = std::make_unique<ServerProcess>(
        QStringLiteral("Xvfb"), QStringLiteral("/usr/bin/Xvfb"),
        QStringList{QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("1024x768x24")},
        xvfbLog);
    m_xvfb->start([&] {
        QFile log(xvfbLog);
        if (!log.open(QIODevice::ReadOnly))
            return false;
        // The log also holds Xvfb's stderr, so only a line made up of nothing but digits counts. A
        // line "99" makes m_display ":99".
        const QRegularExpressionMatch number =
            QRegularExpression(QStringLiteral("^(\\d+)$"), QRegularExpression::MultilineOption)
                .match(QString::fromUtf8(log.readAll()));
        if (number.hasMatch())
            m_display = QLatin1Char(':') + number.captured(1);
        return number.hasMatch();
    });

    const QString socket = m_dir.file(QStringLiteral("bus"));
    m_dir.write(QStringLiteral("bus.conf"), QString::fromLatin1(kBusConfig).arg(socket).toUtf8());
    m_busAddress = QStringLiteral("unix:path=") + socket;
    m_bus = std::make_unique<ServerProcess>(
        QStringLiteral("dbus-daemon"), QStringLiteral("/usr/bin/dbus-daemon"),
        QStringList{QStringLiteral("--nofork"),
                    QStringLiteral("--config-file=") + m_dir.file(QStringLiteral("bus.conf"))},
        m_dir.file(QStringLiteral("bus.log")));
    // The daemon creates the socket file itself when it binds the address, which makes the file
    // the sign to go on.
    m_bus->start([&] { return QFileInfo::exists(socket); });

    m_dir.write(QStringLiteral("dunstrc"), kDunstConfig);
    // env sets the two variables for dunst alone and then replaces itself with dunst, so the test
    // program's environment stays as it is and the process that gets stopped is dunst itself.
    m_dunst = std::make_unique<ServerProcess>(
        QStringLiteral("dunst"), QStringLiteral("/usr/bin/env"),
        QStringList{QStringLiteral("DISPLAY=") + m_display,
                    QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + m_busAddress,
                    QStringLiteral("/usr/bin/dunst"), QStringLiteral("-config"),
                    m_dir.file(QStringLiteral("dunstrc"))},
        m_dir.file(QStringLiteral("dunst.log")));
    m_dunst->start([&] {
        // Made anew for each poll. isConnected() has to come first, because interface() is null on
        // a connection that failed.
        BusClient client(m_busAddress);
        return client.bus().isConnected() &&
               client.bus().interface()->isServiceRegistered(kService).value();
    });
}

// m_dir is the first member and so the last to be destroyed, after the servers that keep their
// logs and socket in it have ended.
NotificationService::~NotificationService()
{
    // dunst first, while its display and bus are still there.
    m_dunst->stop();
    m_bus->stop();
    m_xvfb->stop();
}

std::vector<ReceivedNotification> NotificationService::received() const
{
    BusClient client(m_busAddress);
    // Waits at most 5 s for the answer. An error reply and a time-out both arrive as something
    // other than ReplyMessage and become an exception here.
    const auto call = [&](const QString &method) {
        const QDBusMessage reply = client.bus().call(
            QDBusMessage::createMethodCall(kService, kPath, kDunstInterface, method), QDBus::Block,
            5000);
        if (reply.type() != QDBusMessage::ReplyMessage)
            throw std::runtime_error("dunst did not answer " + method.toStdString() + ": " +
                                     reply.errorMessage().toStdString());
        return reply;
    };
    // Has to precede the listing, as an open notification is not yet in the history. The
    // history_length in the configuration limits what can be listed to 100 entries.
    call(QStringLiteral("NotificationCloseAll"));
    const QDBusMessage history = call(QStringLiteral("NotificationListHistory"));

    std::vector<ReceivedNotification> notifications;
    // The reply is an array of string-to-variant maps, which Qt leaves undecoded as a
    // QDBusArgument. It is read strictly in sequence, each extraction moving on to the next map.
    const QDBusArgument list = history.arguments().value(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QVariantMap entry;
        list >> entry;
        // The values follow the order of the fields in ReceivedNotification. A key that is absent
        // leaves an empty string, or 0 for the id.
        notifications.push_back({text(entry.value(QStringLiteral("appname"))),
                                 text(entry.value(QStringLiteral("summary"))),
                                 text(entry.value(QStringLiteral("body"))),
                                 text(entry.value(QStringLiteral("icon_path"))),
                                 text(entry.value(QStringLiteral("id"))).toUInt()});
    }
    list.endArray();
    // dunst lists its history newest first.
    std::reverse(notifications.begin(), notifications.end());
    return notifications;
}

// Adds up two dunst properties: 3 displayed and 2 waiting give 5. Unlike received(), it closes
// nothing.
int NotificationService::onScreen() const
{
    BusClient client(m_busAddress);
    int count = 0;
    for (const char *property : {"displayedLength", "waitingLength"}) {
        QDBusMessage get = QDBusMessage::createMethodCall(
            kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        // Get takes the interface name first, then the property name.
        get << kDunstInterface << QString::fromLatin1(property);
        const QDBusMessage reply = client.bus().call(get, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage)
            throw std::runtime_error("dunst did not tell " + std::string(property));
        // Get returns its value inside a D-Bus variant, hence the unwrapping before toUInt().
        count +=
            static_cast<int>(reply.arguments().value(0).value<QDBusVariant>().variant().toUInt());
    }
    return count;
}

} // namespace vellmora::test
