#include "Exceptions.h"
#include "SystemKeyStore.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileInfo>
#include <QStringList>
#include <QThread>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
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

// QtKeychain keeps one queue of jobs, owned by the thread that first used
// it, and libsecret answers on that thread's event loop: every job runs on
// this one thread, which lives as long as the program, whichever thread
// asks (the window's, a publishing's).
class KeychainThread
{
public:
    KeychainThread()
    {
        m_thread.setObjectName(u"Key store"_s);
        m_context.moveToThread(&m_thread);
        m_thread.start();
    }
    ~KeychainThread()
    {
        m_thread.quit();
        m_thread.wait();
    }
    KeychainThread(const KeychainThread &) = delete;
    KeychainThread &operator=(const KeychainThread &) = delete;

    static QObject *context()
    {
        static KeychainThread thread;
        return &thread.m_context;
    }

private:
    QThread m_thread;
    QObject m_context;
};

// How a job ended.
struct JobEnd
{
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString text; // what a read found
};

// Runs the job that make creates on the key store's thread, and waits for
// its end at most limit. A job still waiting then (a prompt that nobody
// answers) ends there in its own time and deletes itself.
template <typename Make> std::optional<JobEnd> runJob(Make make, std::chrono::milliseconds limit)
{
    auto end = std::make_shared<std::promise<JobEnd>>();
    std::future<JobEnd> ended = end->get_future();
    QMetaObject::invokeMethod(
        KeychainThread::context(),
        [make, end] {
            QKeychain::Job *job = make();
            QObject::connect(job, &QKeychain::Job::finished, job, [end](QKeychain::Job *done) {
                JobEnd result{done->error(), done->errorString(), {}};
                if (const auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(done))
                    result.text = read->textData();
                end->set_value(std::move(result));
            });
            job->start();
        },
        Qt::QueuedConnection);
    if (ended.wait_for(limit) != std::future_status::ready)
        return std::nullopt;
    return ended.get();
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
        const std::optional<JobEnd> end = runJob(
            [entry] {
                auto *job = new QKeychain::ReadPasswordJob(entry.label);
                job->setKey(entry.name);
                return job;
            },
            m_limit);
        if (!end)
            return {KeyStoreRead::Outcome::Failed, {}, noAnswer()};
        if (end->error == QKeychain::NoError)
            return {KeyStoreRead::Outcome::Found, end->text, {}};
        if (end->error == QKeychain::EntryNotFound)
            return {};
        return {KeyStoreRead::Outcome::Failed, {}, problemOf(*end)};
    }

    void write(const KeyStoreEntry &entry, const QString &secret) override
    {
        run(
            [entry, secret] {
                auto *job = new QKeychain::WritePasswordJob(entry.label);
                job->setKey(entry.name);
                job->setTextData(secret);
                return job;
            },
            u"store"_s);
    }

    void remove(const KeyStoreEntry &entry) override
    {
        run(
            [entry] {
                auto *job = new QKeychain::DeletePasswordJob(entry.label);
                job->setKey(entry.name);
                return job;
            },
            u"remove"_s);
    }

private:
    template <typename Make> void run(Make make, const QString &what)
    {
        QString why = u"it is not running"_s;
        if (isAvailable()) {
            const std::optional<JobEnd> end = runJob(make, m_limit);
            why = !end                               ? noAnswer()
                  : end->error != QKeychain::NoError ? problemOf(*end)
                                                     : QString();
        }
        if (!why.isEmpty())
            throw EKeyStoreError(u"Could not %1 the secret in %2: %3."_s.arg(what, name(), why));
    }

    QString noAnswer() const
    {
        return u"it did not answer within %1 seconds"_s.arg(
            std::chrono::duration<double>(m_limit).count());
    }

    static QString problemOf(const JobEnd &end)
    {
        switch (end.error) {
        case QKeychain::AccessDenied:
        case QKeychain::AccessDeniedByUser:
            return u"it refused (%1)"_s.arg(end.errorString);
        case QKeychain::NoBackendAvailable:
            return u"it is not running"_s;
        default:
            return end.errorString;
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
