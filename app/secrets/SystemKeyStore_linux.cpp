#include "SystemKeyStore.h"

#include "Exceptions.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEventLoop>
#include <QFileInfo>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <mutex>
#include <qt6keychain/keychain.h>
#include <unistd.h>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kSecretService = u"org.freedesktop.secrets"_s;
const QString kConnection = u"vellmora-keystore"_s;
constexpr int kBusCallMs = 2000;

// The session bus that the environment names, or the one a desktop session
// keeps in the user's runtime folder: cron starts a job without either.
// QtKeychain and libsecret only look at the variable, so a found bus is put
// there once, before any of them runs; the window always has it already.
QString sessionBusAddress()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            return;
        QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            runtime = u"/run/user/"_s + QString::number(::getuid());
        const QString socket = runtime + u"/bus"_s;
        if (QFileInfo::exists(socket))
            qputenv("DBUS_SESSION_BUS_ADDRESS", (u"unix:path="_s + socket).toUtf8());
    });
    return qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
}

QDBusMessage callBus(const QDBusMessage &message)
{
    QDBusConnection bus = QDBusConnection::connectToBus(sessionBusAddress(), kConnection);
    return bus.call(message, QDBus::Block, kBusCallMs);
}

bool answersTrue(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const QVariant value = reply.arguments().constFirst();
    return value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant().toBool()
                                            : value.toBool();
}

// Whether the Secret Service runs or the bus can start it.
bool secretServiceThere()
{
    if (sessionBusAddress().isEmpty())
        return false;
    const QString bus = u"org.freedesktop.DBus"_s;
    const QString path = u"/org/freedesktop/DBus"_s;
    QDBusMessage hasOwner = QDBusMessage::createMethodCall(bus, path, bus, u"NameHasOwner"_s);
    hasOwner << kSecretService;
    if (answersTrue(callBus(hasOwner)))
        return true;
    const QDBusMessage activatable =
        callBus(QDBusMessage::createMethodCall(bus, path, bus, u"ListActivatableNames"_s));
    return activatable.type() == QDBusMessage::ReplyMessage &&
           activatable.arguments().value(0).toStringList().contains(kSecretService);
}

// A locked collection would have the store ask for its password, with a
// prompt that a timer's run cannot answer: it is told instead. A store
// without a default collection yet is not locked.
bool defaultCollectionLocked()
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        kSecretService, u"/org/freedesktop/secrets/aliases/default"_s,
        u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get << u"org.freedesktop.Secret.Collection"_s << u"Locked"_s;
    return answersTrue(callBus(get));
}

class SecretServiceKeyStore final : public KeyStore
{
public:
    explicit SecretServiceKeyStore(std::chrono::milliseconds limit) : m_limit(limit) {}

    QString name() const override
    {
        // QtKeychain prefers KWallet on a Plasma desktop.
        return qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(u"KDE"_s)
                   ? u"KWallet"_s
                   : u"the GNOME keyring"_s;
    }

    bool isAvailable() const override
    {
        if (!m_available)
            m_available = secretServiceThere();
        return *m_available;
    }

    KeyStoreRead read(const KeyStoreEntry &entry) override
    {
        if (!isAvailable())
            return {KeyStoreRead::Outcome::Failed, {}, u"it is not running"_s};
        if (defaultCollectionLocked())
            return {KeyStoreRead::Outcome::Failed, {}, u"it is locked"_s};
        auto job = std::make_unique<QKeychain::ReadPasswordJob>(entry.label);
        job->setKey(entry.name);
        if (!finish(job))
            return {KeyStoreRead::Outcome::Failed, {}, noAnswer()};
        if (job->error() == QKeychain::NoError)
            return {KeyStoreRead::Outcome::Found, job->textData(), {}};
        if (job->error() == QKeychain::EntryNotFound)
            return {};
        return {KeyStoreRead::Outcome::Failed, {}, problemOf(*job)};
    }

    void write(const KeyStoreEntry &entry, const QString &secret) override
    {
        auto job = std::make_unique<QKeychain::WritePasswordJob>(entry.label);
        job->setKey(entry.name);
        job->setTextData(secret);
        run(std::move(job), u"store"_s);
    }

    void remove(const KeyStoreEntry &entry) override
    {
        auto job = std::make_unique<QKeychain::DeletePasswordJob>(entry.label);
        job->setKey(entry.name);
        run(std::move(job), u"remove"_s);
    }

private:
    // Runs job to its end or to the limit. A job still waiting at the limit
    // (a prompt nobody answers) is left to delete itself when its answer
    // comes: the library would call back into a deleted one.
    template <typename Job> bool finish(std::unique_ptr<Job> &job) const
    {
        job->setAutoDelete(false);
        bool finished = false;
        {
            QEventLoop loop;
            QTimer limit;
            limit.setSingleShot(true);
            QObject::connect(job.get(), &QKeychain::Job::finished, &loop, [&] {
                finished = true;
                loop.quit();
            });
            QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
            job->start();
            limit.start(m_limit);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        if (!finished) {
            job->setAutoDelete(true);
            job.release();
        }
        return finished;
    }

    template <typename Job> void run(std::unique_ptr<Job> job, const QString &what)
    {
        const QString why = !isAvailable()          ? u"it is not running"_s
                            : !finish(job)          ? noAnswer()
                            : job->error() != QKeychain::NoError ? problemOf(*job)
                                                                 : QString();
        if (!why.isEmpty())
            throw EKeyStoreError(u"Could not %1 the secret in %2: %3."_s.arg(what, name(), why));
    }

    QString noAnswer() const
    {
        return u"it did not answer within %1 seconds"_s.arg(
            std::chrono::duration<double>(m_limit).count());
    }

    static QString problemOf(const QKeychain::Job &job)
    {
        switch (job.error()) {
        case QKeychain::AccessDenied:
        case QKeychain::AccessDeniedByUser:
            return u"it refused (%1)"_s.arg(job.errorString());
        case QKeychain::NoBackendAvailable:
            return u"it is not running"_s;
        default:
            return job.errorString();
        }
    }

    std::chrono::milliseconds m_limit;
    mutable std::optional<bool> m_available;
};

} // namespace

std::unique_ptr<KeyStore> systemKeyStore(std::chrono::milliseconds limit)
{
    return std::make_unique<SecretServiceKeyStore>(limit);
}

} // namespace vellmora
