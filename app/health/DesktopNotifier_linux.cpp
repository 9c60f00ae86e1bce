#include "DesktopNotifier.h"
#include "HealthNotice.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <unistd.h>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kService = u"org.freedesktop.Notifications"_s;
const QString kPath = u"/org/freedesktop/Notifications"_s;
const QString kConnection = u"vellmora-notice"_s;
// A notification service that does not answer must not hold a timer's run.
constexpr int kCallTimeoutMs = 5000;

// The session bus that the environment names, or the one a desktop session
// keeps in the user's runtime folder: cron starts a job without either
// variable. Never libdbus's "autolaunch:", which would start a bus of its
// own where no desktop is there to show anything.
QString sessionBusAddress()
{
    if (const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        !address.isEmpty())
        return address;
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = u"/run/user/"_s + QString::number(::getuid());
    const QString socket = runtime + u"/bus"_s;
    return QFileInfo::exists(socket) ? u"unix:path="_s + socket : QString();
}

// The icon of the portable folder beside the program, else the one the
// folder's install-desktop-entry.sh put into the icon theme.
QString appIcon()
{
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(u"vellmora.png"_s);
    return QFileInfo::exists(beside) ? QUrl::fromLocalFile(beside).toString() : u"vellmora"_s;
}

// The body as the service shows it: markup where it takes markup, so a "&"
// of a URL stays a "&".
QString bodyFor(QDBusConnection &bus, const QString &body)
{
    if (!body.contains(u'&') && !body.contains(u'<') && !body.contains(u'>'))
        return body;
    const QDBusMessage reply =
        bus.call(QDBusMessage::createMethodCall(kService, kPath, kService, u"GetCapabilities"_s),
                 QDBus::Block, kCallTimeoutMs);
    const bool markup = reply.type() == QDBusMessage::ReplyMessage &&
                        !reply.arguments().isEmpty() &&
                        reply.arguments().constFirst().toStringList().contains(u"body-markup"_s);
    return markup ? body.toHtmlEscaped() : body;
}

std::optional<quint32> notify(QDBusConnection &bus, const HealthNotice &notice)
{
    // Critical stays on screen until the user closes it, where the service
    // allows; the desktop entry lets a desktop open Vellmora on a click, as
    // this process has ended by then.
    QVariantMap hints;
    hints.insert(u"urgency"_s, QVariant::fromValue(static_cast<uchar>(notice.problem ? 2 : 1)));
    hints.insert(u"desktop-entry"_s, u"vellmora"_s);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, u"Notify"_s);
    call << u"Vellmora"_s << notice.replaces << appIcon() << notice.title
         << bodyFor(bus, notice.body) << QStringList() << hints << -1;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    return reply.arguments().isEmpty() ? 0U : reply.arguments().constFirst().toUInt();
}

} // namespace

std::optional<quint32> showDesktopNotice(const HealthNotice &notice)
{
    const QString address = sessionBusAddress();
    if (address.isEmpty())
        return std::nullopt;
    std::optional<quint32> shown;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, kConnection);
        if (bus.isConnected())
            shown = notify(bus, notice);
    }
    QDBusConnection::disconnectFromBus(kConnection);
    return shown;
}

} // namespace vellmora
