/*
 * Reads and publishes retained messages over one MQTT connection to a broker on 127.0.0.1. No
 * network thread is started: libmosquitto's callbacks run inside mosquitto_loop() on the calling
 * thread and record what happened in State, which the waiting loops then inspect. The constructor
 * returns only once the broker has accepted the connection. After that, read() and
 * publishRetained() each send a request and drive the loop until State shows the answer or a
 * deadline passes. State has no lock, so one object must not be used from several threads at once.
 */
#include "MqttRetainedReader.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <atomic>
#include <csignal>
#include <mosquitto.h>
#include <mutex>
#include <stdexcept>
#include <string>

namespace vellmora::test {

namespace {

constexpr auto kConnectWithin = std::chrono::seconds(5);
// The longest one pass of the loop waits for traffic, and so roughly how late an expired deadline
// is noticed.
constexpr auto kSlice = std::chrono::milliseconds(20);

void initialiseLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        mosquitto_lib_init();
        // libmosquitto writes to its socket with write(): a broker that a test
        // stops must not end the test program with SIGPIPE.
        std::signal(SIGPIPE, SIG_IGN);
    });
}

std::string failure(const char *what, int code)
{
    return std::string(what) + ": " + mosquitto_strerror(code);
}

} // namespace

// libmosquitto holds a plain pointer to this object and passes it to every callback, so it must
// keep its address for as long as the client may run them.
struct MqttRetainedReader::State
{
    // -1 until the broker's CONNACK: then its code, 0 when accepted.
    int connack = -1;
    // Message ids of the latest subscribe and publish requests; a callback compares them so that
    // an acknowledgement of an earlier request is not taken for the current one.
    int subscription = -1;
    int publication = -1;
    bool published = false;
    bool subscribed = false;
    std::map<QString, QByteArray> messages;
    QElapsedTimer sinceLast;
};

// The result of the disconnect is ignored: the client has to be freed even when it never connected
// or the broker is gone.
void MqttRetainedReader::Deleter::operator()(mosquitto *client) const noexcept
{
    mosquitto_disconnect(client);
    mosquitto_destroy(client);
}

MqttRetainedReader::MqttRetainedReader(quint16 port, const MqttClientOptions &options)
    : m_state(std::make_unique<State>())
{
    initialiseLibrary();
    // A broker drops a connected client when another arrives with the same id. The process id
    // separates test programs running at once, the counter the readers within one.
    static std::atomic<int> clients{0};
    const std::string id =
        "vellmora-test-reader-" + std::to_string(::getpid()) + '-' + std::to_string(++clients);
    // The true asks for a clean session, so the broker keeps no subscriptions or queued messages
    // from an earlier one.
    m_client.reset(mosquitto_new(id.c_str(), true, m_state.get()));
    if (!m_client)
        throw std::runtime_error("mosquitto_new failed");

    mosquitto_connect_callback_set(m_client.get(), [](mosquitto *, void *state, int code) {
        static_cast<State *>(state)->connack = code;
    });
    mosquitto_subscribe_callback_set(m_client.get(),
                                     [](mosquitto *, void *state, int mid, int, const int *) {
                                         auto *self = static_cast<State *>(state);
                                         if (mid == self->subscription) {
                                             self->subscribed = true;
                                             // Quiet time counts from the confirmation, so a
                                             // filter that matches nothing still lets read()
                                             // finish.
                                             self->sinceLast.start();
                                         }
                                     });
    mosquitto_publish_callback_set(m_client.get(), [](mosquitto *, void *state, int mid) {
        auto *self = static_cast<State *>(state);
        if (mid == self->publication)
            self->published = true;
    });
    mosquitto_message_callback_set(
        m_client.get(), [](mosquitto *, void *state, const mosquitto_message *message) {
            auto *self = static_cast<State *>(state);
            // A message published live to an existing subscription arrives without the retain flag
            // and is no part of what the broker holds. Outside a confirmed subscription, retained
            // ones are passed over too.
            if (!message->retain || !self->subscribed)
                return;
            // The payload is copied because libmosquitto frees the message after the callback. A
            // second message for the same topic replaces the first.
            self->messages[QString::fromUtf8(message->topic)] =
                QByteArray(static_cast<const char *>(message->payload), message->payloadlen);
            self->sinceLast.start();
        });

    // Credentials and TLS must be set before mosquitto_connect(), which already uses them.
    if (!options.user.isEmpty()) {
        const int code =
            mosquitto_username_pw_set(m_client.get(), options.user.toUtf8().constData(),
                                      options.password.toUtf8().constData());
        if (code != MOSQ_ERR_SUCCESS)
            throw std::runtime_error(failure("mosquitto_username_pw_set", code));
    }
    if (!options.caFile.isEmpty()) {
        const int code = mosquitto_tls_set(m_client.get(), options.caFile.toUtf8().constData(),
                                           nullptr, nullptr, nullptr, nullptr);
        if (code != MOSQ_ERR_SUCCESS)
            throw std::runtime_error(failure("mosquitto_tls_set", code));
    }

    // Success here means only that the link is open and the request is under way; the broker's
    // verdict arrives through the loop below. The 60 is the keep-alive in seconds.
    const int code = mosquitto_connect(m_client.get(), "127.0.0.1", port, 60);
    if (code != MOSQ_ERR_SUCCESS)
        throw std::runtime_error(failure("cannot connect to the broker", code));
    const QDeadlineTimer deadline(kConnectWithin);
    while (m_state->connack < 0) {
        if (deadline.hasExpired())
            throw std::runtime_error("the broker did not answer the connection within 5 s");
        const int looped = mosquitto_loop(m_client.get(), static_cast<int>(kSlice.count()), 1);
        // A refusal ends the link too: the broker's reason says more.
        if (looped != MOSQ_ERR_SUCCESS && m_state->connack <= 0)
            throw std::runtime_error(failure("the connection to the broker failed", looped));
    }
    // With a refusal code of 5, an error from the same pass does not throw above, since 5 is not
    // <= 0; the loop ends and the broker's reason is reported here.
    if (m_state->connack != 0)
        throw std::runtime_error(std::string("the broker refused the connection: ") +
                                 mosquitto_connack_string(m_state->connack));
}

MqttRetainedReader::~MqttRetainedReader() = default;

// Returns once quiet has passed without a new message, or at cap. With a quiet time of 200 ms and
// messages 50 and 120 ms after the confirmation, it returns about 320 ms after it, provided cap
// allows that.
std::map<QString, QByteArray> MqttRetainedReader::read(const QString &topicFilter,
                                                       std::chrono::milliseconds quiet,
                                                       std::chrono::milliseconds cap)
{
    // Needed on every call, as the previous read() moved the map out and a moved-from map has no
    // guaranteed content.
    m_state->messages.clear();
    m_state->subscribed = false;
    const QByteArray filter = topicFilter.toUtf8();
    // The id is stored before the loop runs again, so the callback can recognise the confirmation.
    int code = mosquitto_subscribe(m_client.get(), &m_state->subscription, filter.constData(), 1);
    if (code != MOSQ_ERR_SUCCESS)
        throw std::runtime_error(failure("cannot subscribe", code));

    const QDeadlineTimer deadline(cap);
    while (!deadline.hasExpired() &&
           !(m_state->subscribed && m_state->sinceLast.elapsed() >= quiet.count()))
        step(kSlice);
    // Reaching cap is an error only without a confirmation; otherwise the messages gathered so far
    // are returned.
    if (!m_state->subscribed)
        throw std::runtime_error("the broker did not confirm the subscription to " +
                                 filter.toStdString());

    // A later read of another filter gets only its own messages.
    code = mosquitto_unsubscribe(m_client.get(), nullptr, filter.constData());
    if (code != MOSQ_ERR_SUCCESS)
        throw std::runtime_error(failure("cannot unsubscribe", code));
    // The unsubscription is not awaited, so messages still on their way are ignored from here on.
    m_state->subscribed = false;
    return std::move(m_state->messages);
}

// Returns after the broker's acknowledgement, which QoS 1 requires, so a reader that subscribes
// afterwards can find the message. By the MQTT rules an empty payload removes the topic's retained
// message.
void MqttRetainedReader::publishRetained(const QString &topic, const QByteArray &payload)
{
    m_state->published = false;
    const int code =
        mosquitto_publish(m_client.get(), &m_state->publication, topic.toUtf8().constData(),
                          static_cast<int>(payload.size()), payload.constData(), 1, true);
    if (code != MOSQ_ERR_SUCCESS)
        throw std::runtime_error(failure("cannot publish", code));
    const QDeadlineTimer deadline(kConnectWithin);
    while (!m_state->published) {
        if (deadline.hasExpired())
            throw std::runtime_error("the broker did not acknowledge " + topic.toStdString());
        step(kSlice);
    }
}

// One pass of network traffic, with the callbacks run inside it. A lost connection throws and is
// not reopened, which also ends the wait of the calling method early.
void MqttRetainedReader::step(std::chrono::milliseconds slice)
{
    const int code = mosquitto_loop(m_client.get(), static_cast<int>(slice.count()), 1);
    if (code != MOSQ_ERR_SUCCESS)
        throw std::runtime_error(failure("the connection to the broker failed", code));
}

} // namespace vellmora::test
