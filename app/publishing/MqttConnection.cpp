/*
 * Wraps a libmosquitto client as a blocking session that runs on the caller's thread. The
 * constructor connects, secures the link if asked and waits for the broker's answer, so a
 * constructed object is logged in. No network thread is started: libmosquitto advances only while
 * loopOnce runs, and its callbacks record the answer, acknowledgements and last error in members
 * that the waiting code checks. Failures leave as EPublishError with the broker's name.
 */
#include "MqttConnection.h"

#include "Exceptions.h"
#include "Files.h"

#include <cerrno>
#include <mosquitto.h>
#include <mutex>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// The library sends its keep-alive pings from within mosquitto_loop, so an idle session lives only
// while pump is called well within this interval.
constexpr int kKeepAliveSeconds = 60;

// The library must be initialised before any other call to it, and that step is not thread-safe,
// so the first connection does it once for the process.
void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// For MOSQ_ERR_ERRNO the detail is in errno, so this has to be called before anything else can
// overwrite it.
QString libraryError(int result)
{
    // On Windows libmosquitto puts the socket's error code into errno.
    if (result == MOSQ_ERR_ERRNO)
        return platform::systemErrorText(errno);
    return QString::fromUtf8(mosquitto_strerror(result));
}

struct ContextFree
{
    void operator()(SSL_CTX *context) const noexcept { SSL_CTX_free(context); }
};

// A context of our own rather than libmosquitto's defaults: the same roots as
// the device's https (Windows' certificate store included), and the broker's
// name checked by OpenSSL itself.
std::unique_ptr<SSL_CTX, ContextFree> tlsContext(const MqttSettings &settings,
                                                 const TlsRoots &roots, QString &why)
{
    // Returns null and sets why on any failure; the caller turns that into the exception.
    std::unique_ptr<SSL_CTX, ContextFree> context(SSL_CTX_new(TLS_client_method()));
    if (!context) {
        why = u"no TLS context could be made"_s;
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    // Makes the handshake fail on a certificate that does not verify, and the name check set below
    // is part of that verification.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    // The parameters belong to the context and must not be freed here.
    X509_VERIFY_PARAM *parameters = SSL_CTX_get0_param(context.get());
    const QByteArray host = settings.host.toUtf8();
    // An address is checked against the certificate's IP entries, a name
    // against its DNS entries.
    if (X509_VERIFY_PARAM_set1_ip_asc(parameters, host.constData()) != 1 &&
        X509_VERIFY_PARAM_set1_host(parameters, host.constData(),
                                    static_cast<size_t>(host.size())) != 1) {
        why = u"the broker's name cannot be checked"_s;
        return nullptr;
    }
    // A configured CA file replaces the usual roots rather than adding to them.
    const TlsRoots trusted = settings.caFile.isEmpty() ? roots : TlsRoots::only(settings.caFile);
    if (!trusted.applyTo(context.get())) {
        why = settings.caFile.isEmpty()
                  ? u"the trusted root certificates cannot be read"_s
                  : u"the certificates of \"%1\" cannot be read"_s.arg(settings.caFile);
        return nullptr;
    }
    return context;
}

} // namespace

MqttConnection::MqttConnection(const MqttSettings &settings, const TlsRoots &roots,
                               std::chrono::milliseconds limit)
    : m_settings(settings), m_limit(limit)
{
    initLibrary();
    // A null client id makes the library generate one, which it permits only with a clean session.
    // The last argument is handed to each callback as self, so the object must not change its
    // address.
    m_handle.reset(mosquitto_new(nullptr, true, this));
    if (!m_handle.get())
        fail(u"the MQTT client cannot be made"_s);
    // Under 3.1.1 onConnect receives the return codes that mosquitto_connack_string puts into
    // words.
    mosquitto_int_option(m_handle.get(), MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // A handful of small messages, each waited for: without this, Nagle's
    // algorithm holds the later ones back for the broker's delayed ACK.
    mosquitto_int_option(m_handle.get(), MOSQ_OPT_TCP_NODELAY, 1);
    // Set before connecting, so that the broker's answer cannot arrive without a callback to
    // record it.
    mosquitto_connect_callback_set(m_handle.get(), &MqttConnection::onConnect);
    mosquitto_publish_callback_set(m_handle.get(), &MqttConnection::onPublish);
    mosquitto_message_callback_set(m_handle.get(), &MqttConnection::onMessage);
    mosquitto_log_callback_set(m_handle.get(), &MqttConnection::onLog);

    if (!settings.user.isEmpty()) {
        // An empty password is passed as null, which logs in with a user name alone instead of
        // with a password of length zero.
        const QByteArray password = settings.password.toUtf8();
        if (mosquitto_username_pw_set(
                m_handle.get(), settings.user.toUtf8().constData(),
                settings.password.isEmpty() ? nullptr : password.constData()) != MOSQ_ERR_SUCCESS)
            fail(u"the user name cannot be used"_s);
    }
    if (settings.tls) {
        QString why;
        const auto context = tlsContext(settings, roots, why);
        if (!context)
            fail(why);
        // Tells the library to leave its own TLS defaults off, so the context keeps the settings
        // made in tlsContext. Options and context must be in place before the connection starts.
        mosquitto_int_option(m_handle.get(), MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
        // libmosquitto holds a reference of its own.
        mosquitto_opts_set(m_handle.get(), MOSQ_OPT_SSL_CTX, context.get());
    }

    // Only starts connecting; the rest of the connection, TLS and login proceeds in the loop
    // below, where the limit applies.
    const int result = mosquitto_connect_async(m_handle.get(), settings.host.toUtf8().constData(),
                                               settings.port, kKeepAliveSeconds);
    if (result != MOSQ_ERR_SUCCESS)
        failWith(result); // on loopback the handshake may be over already
    loopUntil([this] { return m_answered; },
              u"no answer within %1 s"_s.arg(m_limit.count() / 1000));
    if (m_connackCode != 0)
        fail(u"the login was refused: "_s +
             QString::fromUtf8(mosquitto_connack_string(m_connackCode)));
}

// Sends DISCONNECT, so that the broker sees an orderly end instead of a lost client. This runs
// before the members, and with them the handle, are destroyed.
MqttConnection::~MqttConnection()
{
    if (m_connackCode == 0)
        mosquitto_disconnect(m_handle.get());
}

void MqttConnection::HandleDestroy::operator()(mosquitto *handle) const noexcept
{
    mosquitto_destroy(handle);
}

QString MqttConnection::brokerName() const
{
    // An IPv6 address gets brackets to set it apart from the port: "::1" with 1883 gives
    // "[::1]:1883".
    const bool ipv6 = m_settings.host.contains(u':');
    return (ipv6 ? u'[' + m_settings.host + u']' : m_settings.host) + u':' +
           QString::number(m_settings.port);
}

// Queues all messages first and then waits for them together, so the limit covers the batch and
// not each message. An empty list returns without waiting.
void MqttConnection::publishRetained(const std::vector<MqttMessage> &messages)
{
    for (const MqttMessage &message : messages) {
        int id = 0;
        // The last two arguments are QoS 1, which makes the broker acknowledge each message, and
        // the retain flag.
        const int result = mosquitto_publish(
            m_handle.get(), &id, message.topic.toUtf8().constData(),
            static_cast<int>(message.payload.size()), message.payload.constData(), 1, true);
        if (result != MOSQ_ERR_SUCCESS)
            fail(u"\"%1\" was not published: %2"_s.arg(message.topic, libraryError(result)));
        // Adding the id after publishing is early enough, since the acknowledgement is read only
        // in the loop below.
        m_unacknowledged.insert(id);
    }
    loopUntil([this] { return m_unacknowledged.empty(); },
              u"%1 of %2 messages were not acknowledged within %3 s"_s.arg(
                  QString::number(m_unacknowledged.size()), QString::number(messages.size()),
                  QString::number(m_limit.count() / 1000)));
}

// Sends the request without waiting for the broker's confirmation. Messages are delivered during
// later loop passes, by which time the handler is registered.
void MqttConnection::subscribe(const QString &topicFilter, MessageHandler handler)
{
    const int result =
        mosquitto_subscribe(m_handle.get(), nullptr, topicFilter.toUtf8().constData(), 1);
    if (result != MOSQ_ERR_SUCCESS)
        fail(u"\"%1\" cannot be subscribed to: %2"_s.arg(topicFilter, libraryError(result)));
    m_handlers.emplace_back(topicFilter, std::move(handler));
}

// One pass of the loop, in which handlers may run. Raises EPublishError when the connection is
// gone.
void MqttConnection::pump(std::chrono::milliseconds wait)
{
    loopOnce(wait);
}

// Gives -1 while there is no connection.
int MqttConnection::socket() const
{
    return mosquitto_socket(m_handle.get());
}

// Each call gets the full limit anew, measured on a clock that changes to the system time do not
// move. The condition is tested before the deadline, so an answer that came in the last pass still
// counts.
void MqttConnection::loopUntil(const std::function<bool()> &done, const QString &timeoutText)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + m_limit;
    while (!done()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            fail(timeoutText);
        // Waits in slices of at most 100 ms, and less near the end: with 30 ms left it waits 30.
        loopOnce(std::min(left, std::chrono::milliseconds(100)));
    }
}

void MqttConnection::loopOnce(std::chrono::milliseconds wait)
{
    const int result = mosquitto_loop(m_handle.get(), static_cast<int>(wait.count()), 1);
    if (result == MOSQ_ERR_SUCCESS)
        return;
    // The pass that brings a refusal can itself end in an error. Returning lets loopUntil see
    // m_answered, and the constructor then reports the refusal.
    if (m_answered && m_connackCode != 0)
        return; // the refusal itself says why
    failWith(result);
}

void MqttConnection::failWith(int result) const
{
    // This code says only that TLS failed; the cause is in the text that onLog kept.
    if (result == MOSQ_ERR_TLS)
        fail(m_lastError.contains(u"certificate verify failed"_s)
                 ? u"its certificate is not trusted"_s
                 : u"the TLS connection failed"_s);
    fail((m_answered ? u"the connection was lost: "_s : u"no connection: "_s) +
         libraryError(result));
}

void MqttConnection::fail(const QString &why) const
{
    throw EPublishError(u"MQTT broker %1: %2"_s.arg(brokerName(), why));
}

// Runs inside loopOnce. A result of 0 means the login was accepted; m_answered is set either way,
// which ends the constructor's wait.
void MqttConnection::onConnect(mosquitto *, void *self, int result)
{
    auto *connection = static_cast<MqttConnection *>(self);
    connection->m_answered = true;
    connection->m_connackCode = result;
}

void MqttConnection::onPublish(mosquitto *, void *self, int messageId)
{
    static_cast<MqttConnection *>(self)->m_unacknowledged.erase(messageId);
}

void MqttConnection::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    const auto *connection = static_cast<MqttConnection *>(self);
    // Copies the payload, because libmosquitto frees the message after the callback.
    const QByteArray payload(static_cast<const char *>(message->payload), message->payloadlen);
    const QString topic = QString::fromUtf8(message->topic);
    // Filters may overlap, so every handler whose filter matches is called. Handlers run inside
    // mosquitto_loop: publishing from one would enter the loop again, and subscribing would grow
    // m_handlers while it is being walked.
    for (const auto &[filter, handler] : connection->m_handlers) {
        bool matches = false;
        if (mosquitto_topic_matches_sub(filter.toUtf8().constData(), message->topic, &matches) ==
                MOSQ_ERR_SUCCESS &&
            matches)
            handler(topic, payload);
    }
}

void MqttConnection::onLog(mosquitto *, void *self, int level, const char *text)
{
    // Keeps just the latest error text, for failWith to look at.
    if (level == MOSQ_LOG_ERR)
        static_cast<MqttConnection *>(self)->m_lastError = QString::fromUtf8(text);
}

} // namespace vellmora
