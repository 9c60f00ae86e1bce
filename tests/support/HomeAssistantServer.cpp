/*
 * Runs a WebSocket server on a thread of its own that answers statistics commands from an
 * in-memory store. The thread accepts connections, checks the token, counts each command and
 * passes it to Handler, whose Answer goes back as a JSON reply. The store, the counters and the
 * options sit in one State, shared by the thread and the object that the test holds. The test's
 * accessors read it under the same mutex that the commands take, so they can be called while
 * clients are connected.
 */
#include "HomeAssistantServer.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QThread>
#include <QTimeZone>
#include <QtWebSockets/QWebSocket>
#include <QtWebSockets/QWebSocketServer>
#include <future>
#include <stdexcept>

namespace vellmora::test {

using namespace Qt::Literals::StringLiterals;

// Owned jointly by the server object, its thread and the handler. The options are const and read
// without the lock; the mutex guards the members declared after it.
struct HomeAssistantServer::State
{
    struct Statistic
    {
        QJsonObject metadata;
        // Keyed by the start in seconds since the epoch. The ascending order matters: during()
        // relies on it to find a period's last row and the row before a period.
        std::map<qint64, Row> rows;
    };

    explicit State(Options o) : options(std::move(o)) {}

    const Options options;
    mutable std::mutex mutex;
    std::map<QString, Statistic> statistics;
    std::map<QString, int> commands;
    // Counts the rows that accepted imports carried, replacements included, so it can exceed the
    // number of rows stored.
    qsizetype importedRows = 0;
};

namespace {

using State = HomeAssistantServer::State;
using Row = HomeAssistantServer::Row;

// What a command handler answers: a result, or an error's code and message.
struct Answer
{
    QJsonValue result;
    // Empty means success; receive() decides by this alone whether to send the result or the
    // error.
    QString code;
    QString message;

    static Answer error(QString code, QString message)
    {
        return {{}, std::move(code), std::move(message)};
    }
};

// Accepts "water_main" or "main2"; refuses "", "_main", "main_", "water__main" and "Main".
bool validPart(QStringView part)
{
    if (part.isEmpty() || part.startsWith(u'_') || part.endsWith(u'_') || part.contains(u"__"))
        return false;
    return std::ranges::all_of(part, [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
    });
}

// recorder's VALID_STATISTIC_ID.
bool validStatisticId(QStringView id)
{
    const qsizetype colon = id.indexOf(u':');
    // The colon must not come first, which leaves the source nonempty. Only the first colon
    // splits: in "a:b:c" the second part is "b:c", which fails because a colon is no allowed
    // character.
    return colon > 0 && validPart(id.first(colon)) && validPart(id.sliced(colon + 1));
}

// Compares year and month as numbers, since as text "2025.9" would sort after "2025.11". So
// "2025.9.4" gives false, "2025.11.0" and "2026.1.0" give true. A version without a dot counts as
// new.
bool hasMeanType(QStringView version)
{
    const QList<QStringView> parts = version.split(u'.');
    if (parts.size() < 2)
        return true;
    const int year = parts[0].toInt();
    qsizetype digits = 0;
    // Takes the leading digits only, so a suffix straight after the month, as in "2025.11b2",
    // still gives 11.
    while (digits < parts[1].size() && parts[1][digits].isDigit())
        ++digits;
    const int month = parts[1].first(digits).toInt();
    return year > 2025 || (year == 2025 && month >= 11);
}

// cv.datetime with the checks of _async_import_statistics: none when the
// text is no time; naive when it carries no offset.
struct Start
{
    QDateTime time;
    bool naive = false;
};

// Value that is no string turns into empty text and thus gives nullopt, so a missing key is
// handled like a malformed time.
std::optional<Start> startOf(const QJsonValue &value)
{
    const QString text = value.toString();
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    // Qt reads a time without an offset as local time, so the parsed result can't tell whether one
    // was given and the text has to. In "+01:00" the sign is sixth from the end and the colon
    // third. The colon test matters for a bare date: "2026-12-15" has a "-" sixth from the end
    // too, but no colon after it, and so counts as naive.
    const bool offset =
        text.endsWith(u'Z') ||
        (text.size() > 6 && (text[text.size() - 6] == u'+' || text[text.size() - 6] == u'-') &&
         text[text.size() - 3] == u':');
    return Start{time, !offset};
}

// An unknown class gets the empty set, so the import refuses whatever unit comes with it. The sets
// are static because the caller receives a reference.
const QSet<QString> &unitsOf(const QString &unitClass)
{
    static const QSet<QString> volume{u"L"_s,  u"mL"_s,  u"gal"_s, u"fl. oz."_s,
                                      u"m³"_s, u"ft³"_s, u"CCF"_s, u"MCF"_s};
    static const QSet<QString> energy{u"J"_s,   u"kJ"_s,   u"MJ"_s,   u"GJ"_s,  u"mWh"_s,
                                      u"Wh"_s,  u"kWh"_s,  u"MWh"_s,  u"GWh"_s, u"TWh"_s,
                                      u"cal"_s, u"kcal"_s, u"Mcal"_s, u"Gcal"_s};
    static const QSet<QString> none;
    return unitClass == "volume"_L1 ? volume : unitClass == "energy"_L1 ? energy : none;
}

// Returns the first problem found, or an empty string when the metadata fits. Missing keys are
// reported before extra ones, and those before wrong types, so metadata with several mistakes
// yields one predictable message.
QString schemaProblem(const QJsonObject &metadata, bool meanType)
{
    QStringList required{u"has_sum"_s, u"name"_s, u"source"_s, u"statistic_id"_s,
                         u"unit_of_measurement"_s};
    QStringList optional;
    // For older versions has_mean moves to the required keys and the other two are in neither
    // list, which makes the loop over the metadata's keys refuse them as extra.
    if (meanType)
        optional << u"has_mean"_s << u"mean_type"_s << u"unit_class"_s;
    else
        required << u"has_mean"_s;
    for (const QString &key : required) {
        if (!metadata.contains(key))
            return u"required key not provided @ data['metadata']['%1']"_s.arg(key);
    }
    for (const QString &key : metadata.keys()) {
        if (!required.contains(key) && !optional.contains(key))
            return u"extra keys not allowed @ data['metadata']['%1']"_s.arg(key);
    }
    for (const QLatin1StringView key : {"has_sum"_L1, "has_mean"_L1}) {
        if (metadata.contains(key) && !metadata.value(key).isBool())
            return u"expected bool for dictionary value @ data['metadata']['%1']"_s.arg(key);
    }
    if (metadata.contains("mean_type"_L1)) {
        const QJsonValue mean = metadata.value("mean_type"_L1);
        // toInt(-1) returns the default for a number that is not whole, so 1.5 is refused along
        // with -1 and 3.
        if (!mean.isDouble() || mean.toInt(-1) < 0 || mean.toInt(-1) > 2)
            return u"value must be one of [0, 1, 2] @ data['metadata']['mean_type']"_s;
    }
    if (!metadata.value("statistic_id"_L1).isString() || !metadata.value("source"_L1).isString())
        return u"expected str for dictionary value @ data['metadata']['statistic_id']"_s;
    return {};
}

// Carries out the commands of authenticated clients. The one instance lives in the thread's run()
// and serves all its connections, so what one client imports another can read.
class Handler
{
public:
    explicit Handler(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    Answer handle(const QString &type, const QJsonObject &message)
    {
        if (type == "get_config"_L1)
            return {QJsonObject{{u"time_zone"_s, m_state->options.timeZone},
                                {u"version"_s, m_state->options.version},
                                {u"unit_system"_s, QJsonObject{{u"volume"_s, u"m³"_s}}}},
                    {},
                    {}};
        if (type == "recorder/import_statistics"_L1)
            return adminOnly([&] { return import(message); });
        if (type == "recorder/clear_statistics"_L1)
            return adminOnly([&] { return clear(message); });
        if (type == "recorder/statistics_during_period"_L1)
            return during(message);
        return Answer::error(u"unknown_command"_s, u"Unknown command."_s);
    }

private:
    // Checks the right before the command runs, so a refused import or clear leaves the store as
    // it was.
    template <typename Command> Answer adminOnly(Command command)
    {
        if (!m_state->options.admin)
            return Answer::error(u"unauthorized"_s, u"Unauthorized"_s);
        return command();
    }

    // Checks the whole message first and takes the lock only to store it, so a refused import
    // changes nothing. The order of the checks decides which error a message with several mistakes
    // gets: schema, then rows, then id, source and unit.
    Answer import(const QJsonObject &message)
    {
        // Comes before the checks, so even a malformed import gets the configured message.
        if (!m_state->options.importError.isEmpty())
            return Answer::error(u"home_assistant_error"_s, m_state->options.importError);
        const QJsonObject metadata = message.value("metadata"_L1).toObject();
        const QString invalid = u"invalid_format"_s;
        if (const QString problem = schemaProblem(metadata, hasMeanType(m_state->options.version));
            !problem.isEmpty())
            return Answer::error(invalid, u"Message format incorrect: "_s + problem);
        const QJsonArray stats = message.value("stats"_L1).toArray();
        static const QStringList rowKeys{u"start"_s, u"state"_s, u"sum"_s,       u"mean"_s,
                                         u"min"_s,   u"max"_s,   u"last_reset"_s};
        // Rows are collected here and stored at the end; one bad row among many thus discards the
        // entire import.
        std::vector<std::pair<qint64, Row>> rows;
        for (const QJsonValue &value : stats) {
            const QJsonObject row = value.toObject();
            for (const QString &key : row.keys()) {
                if (!rowKeys.contains(key))
                    return Answer::error(invalid,
                                         u"Message format incorrect: extra keys not allowed @ "
                                         u"data['stats'][0]['%1']"_s.arg(key));
            }
            const std::optional<Start> start = startOf(row.value("start"_L1));
            if (!start)
                return Answer::error(invalid, u"Message format incorrect: invalid datetime "
                                              u"specified @ data['stats'][0]['start']"_s);
            if (start->naive)
                return Answer::error(u"home_assistant_error"_s, u"Naive timestamp"_s);
            // Looks at the clock time as written, in the text's own offset: "10:00:00+05:30"
            // passes although it is 04:30 in UTC.
            if (start->time.time().minute() != 0 || start->time.time().second() != 0 ||
                start->time.time().msec() != 0)
                return Answer::error(u"home_assistant_error"_s, u"Invalid timestamp"_s);
            rows.emplace_back(start->time.toSecsSinceEpoch(), Row{row.value("state"_L1).toDouble(),
                                                                  row.value("sum"_L1).toDouble()});
        }
        const QString id = metadata.value("statistic_id"_L1).toString();
        if (!validStatisticId(id))
            return Answer::error(u"home_assistant_error"_s, u"Invalid statistic_id"_s);
        // Needs validStatisticId to have passed, as that guarantees the colon whose position is
        // used as a length here.
        if (metadata.value("source"_L1).toString() != id.first(id.indexOf(u':')))
            return Answer::error(u"home_assistant_error"_s, u"Invalid source"_s);
        const QJsonValue unitClass = metadata.value("unit_class"_L1);
        const QString unit = metadata.value("unit_of_measurement"_L1).toString();
        // A unit class that is null or absent skips the check. With "volume", "m³" passes and
        // "kWh" is refused.
        if (unitClass.isString() && !unitsOf(unitClass.toString()).contains(unit))
            return Answer::error(u"home_assistant_error"_s,
                                 u"Unsupported unit_of_measurement %1 for unit_class %2"_s.arg(
                                     unit, unitClass.toString()));
        const std::lock_guard lock(m_state->mutex);
        // Creates the statistic on its first import. An import without rows therefore still makes
        // it known, with its metadata, which replaces what an earlier import gave.
        State::Statistic &statistic = m_state->statistics[id];
        statistic.metadata = metadata;
        // Within one message, too, the later of two rows with the same start wins.
        for (const auto &[start, row] : rows)
            statistic.rows[start] = row;
        m_state->importedRows += static_cast<qsizetype>(rows.size());
        return {};
    }

    Answer clear(const QJsonObject &message)
    {
        const std::lock_guard lock(m_state->mutex);
        // An id that is not stored is passed over and the command still succeeds. The count of
        // imported rows stays as it is.
        for (const QJsonValue &id : message.value("statistic_ids"_L1).toArray())
            m_state->statistics.erase(id.toString());
        return {};
    }

    // Groups stored rows into hours or days and reports each period's last row with the types
    // asked for. A period belongs to the answer when its own start lies in the range from
    // start_time up to but excluding end_time.
    Answer during(const QJsonObject &message)
    {
        const std::optional<Start> from = startOf(message.value("start_time"_L1));
        // Without end_time the range ends now; an end_time that can't be parsed is an error
        // instead.
        const std::optional<Start> to = message.contains("end_time"_L1)
                                            ? startOf(message.value("end_time"_L1))
                                            : Start{QDateTime::currentDateTimeUtc(), false};
        const QString period = message.value("period"_L1).toString();
        if (!from || !to || (period != "hour"_L1 && period != "day"_L1))
            return Answer::error(u"invalid_format"_s, u"Message format incorrect"_s);
        const qint64 begin = from->time.toSecsSinceEpoch();
        const qint64 end = to->time.toSecsSinceEpoch();
        QStringList types;
        for (const QJsonValue &type : message.value("types"_L1).toArray())
            types << type.toString();
        const QTimeZone zone(m_state->options.timeZone.toUtf8());
        const std::lock_guard lock(m_state->mutex);
        QJsonObject result;
        for (const QJsonValue &idValue : message.value("statistic_ids"_L1).toArray()) {
            const auto found = m_state->statistics.find(idValue.toString());
            // An unknown id is left out of the result, while a known one without rows in the range
            // gets an empty list.
            if (found == m_state->statistics.end())
                continue;
            const std::map<qint64, Row> &rows = found->second.rows;
            // Each period's last row, keyed by the period's start.
            std::map<qint64, std::pair<qint64, Row>> periods;
            for (const auto &[start, row] : rows) {
                qint64 periodStart = start;
                // import() admits starts on the hour only, so for "hour" a row is a period by
                // itself.
                qint64 periodEnd = start + 3600;
                if (period == "day"_L1) {
                    const QDate day = QDateTime::fromSecsSinceEpoch(start, zone).date();
                    periodStart = day.startOfDay(zone).toSecsSinceEpoch();
                    // Asks the zone for the next midnight instead of adding 86400 s, because a day
                    // with a clock change is shorter or longer: in Berlin 2026-10-25 lasts 25
                    // hours.
                    periodEnd = day.addDays(1).startOfDay(zone).toSecsSinceEpoch();
                }
                // For days this tests midnight, not the row: with a start_time of noon, that day's
                // afternoon rows are left out as well.
                if (periodStart < begin || periodStart >= end)
                    continue;
                // Rows come in ascending order, so each one overwrites its period's earlier row
                // and the last remains.
                periods[periodStart] = {periodEnd, row};
            }
            QJsonArray list;
            for (const auto &[periodStart, last] : periods) {
                QJsonObject row{{u"start"_s, periodStart * 1000}, {u"end"_s, last.first * 1000}};
                if (types.contains("state"_L1))
                    row.insert(u"state"_s, last.second.state);
                if (types.contains("sum"_L1))
                    row.insert(u"sum"_s, last.second.sum);
                if (types.contains("change"_L1)) {
                    // The first row at or after the period's start; the one before it is the last
                    // row of an earlier time, even if that lies several periods back or before the
                    // range asked for. With a sum of 5 there and 8 at the period's end the change
                    // is 3. With no earlier row the change is the full 8.
                    const auto before = rows.lower_bound(periodStart);
                    const double previous =
                        before == rows.begin() ? 0.0 : std::prev(before)->second.sum;
                    row.insert(u"change"_s, last.second.sum - previous);
                }
                list.append(row);
            }
            result.insert(found->first, list);
        }
        return {result, {}, {}};
    }

    std::shared_ptr<State> m_state;
};

// One client's connection: authenticated or not, and its last id.
struct Session
{
    QWebSocket *socket = nullptr;
    bool authenticated = false;
    // Starts at 0, so the first accepted id is 1 or higher.
    qint64 lastId = 0;
};

void send(QWebSocket *socket, const QJsonObject &message)
{
    socket->sendTextMessage(
        QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

} // namespace

// Owns the event loop that the server and its sockets run on. The promise carries the port from
// run() back to the thread that called start().
class HomeAssistantServer::Thread : public QThread
{
public:
    explicit Thread(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    // Blocks until run() has reported a port, so the caller can connect as soon as this returns.
    // Can be called once only, as a promise hands out its future a single time.
    quint16 start()
    {
        QThread::start();
        std::future<quint16> port = m_port.get_future();
        if (port.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            throw std::runtime_error("the Home Assistant stand-in did not start");
        const quint16 value = port.get();
        if (value == 0)
            throw std::runtime_error("the Home Assistant stand-in cannot listen");
        return value;
    }

protected:
    // The server and the sockets are created here, not in the constructor, because Qt objects
    // belong to the thread that creates them and get their events from its loop.
    void run() override
    {
        {
            const Options &options = m_state->options;
            const bool tls = !options.certificatePem.isEmpty();
            QWebSocketServer server(u"Home Assistant stand-in"_s,
                                    tls ? QWebSocketServer::SecureMode
                                        : QWebSocketServer::NonSecureMode);
            if (tls) {
                QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
                configuration.setLocalCertificate(QSslCertificate(options.certificatePem));
                // The key is read as an elliptic-curve key; one of another kind, such as RSA,
                // would load as a null key.
                configuration.setPrivateKey(QSslKey(options.privateKeyPem, QSsl::Ec));
                configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
                server.setSslConfiguration(configuration);
            }
            // Port 0 lets the system choose a free one, so servers in parallel tests don't
            // collide. As no real port is 0, that value can report failure to start().
            if (!server.listen(QHostAddress::LocalHost, 0)) {
                m_port.set_value(0);
                return;
            }
            Handler handler(m_state);
            // Declared after the server so that the sockets are destroyed first. They are also the
            // server's children, and in the other order both would delete them. A closed socket
            // stays here until the thread ends.
            std::vector<std::unique_ptr<QWebSocket>> sockets;
            QObject::connect(&server, &QWebSocketServer::newConnection, &server, [&] {
                while (QWebSocket *socket = server.nextPendingConnection()) {
                    sockets.emplace_back(socket);
                    // The message callback holds the session, which thereby lives as long as the
                    // connection to its socket. The handler can be held by reference, as it
                    // outlives the event loop.
                    auto session = std::make_shared<Session>(Session{socket});
                    QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                                     [this, session, &handler](const QString &text) {
                                         receive(*session, handler, text);
                                     });
                    send(socket, {{u"type"_s, u"auth_required"_s},
                                  {u"ha_version"_s, m_state->options.version}});
                }
            });
            // Releases start(). The server is listening by now, so a client that connects before
            // exec() runs is served once it does.
            m_port.set_value(server.serverPort());
            // Runs until the destructor of HomeAssistantServer calls quit().
            exec();
            server.close();
        }
    }

private:
    // Text that is no JSON object becomes an empty one. Before authentication that gives
    // auth_invalid and closes the connection; afterwards it counts as a command of empty type and
    // gets id_reuse.
    void receive(Session &session, Handler &handler, const QString &text)
    {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        const QString type = message.value("type"_L1).toString();
        if (!session.authenticated) {
            if (type == "auth"_L1 &&
                message.value("access_token"_L1).toString() == m_state->options.token) {
                session.authenticated = true;
                send(session.socket,
                     {{u"type"_s, u"auth_ok"_s}, {u"ha_version"_s, m_state->options.version}});
            } else {
                send(session.socket, {{u"type"_s, u"auth_invalid"_s},
                                      {u"message"_s, u"Invalid access token or password"_s}});
                session.socket->close();
            }
            return;
        }
        {
            // The inner scope frees the mutex before the handler runs. The handler's commands lock
            // it again, and since it is not recursive, holding it here would block the thread for
            // good.
            const std::lock_guard lock(m_state->mutex);
            // Counted before the stall and the id check, so a test can see that a command arrived
            // even when it gets no answer or is refused.
            ++m_state->commands[type];
        }
        if (m_state->options.stall)
            return;
        // A missing id, or one that is no whole number, becomes -1 and so fails the comparison
        // below.
        const qint64 id = message.value("id"_L1).toInteger(-1);
        Answer answer;
        if (id <= session.lastId)
            answer = Answer::error(u"id_reuse"_s, u"Identifier values have to increase."_s);
        else
            answer = handler.handle(type, message);
        // A refused lower id must not lower the mark: after 5 and then 3, the next id still has to
        // be above 5.
        session.lastId = std::max(session.lastId, id);
        QJsonObject reply{{u"id"_s, id}, {u"type"_s, u"result"_s}};
        if (answer.code.isEmpty()) {
            reply.insert(u"success"_s, true);
            reply.insert(u"result"_s, answer.result);
        } else {
            reply.insert(u"success"_s, false);
            reply.insert(u"error"_s,
                         QJsonObject{{u"code"_s, answer.code}, {u"message"_s, answer.message}});
        }
        send(session.socket, reply);
    }

    std::shared_ptr<State> m_state;
    std::promise<quint16> m_port;
};

HomeAssistantServer::HomeAssistantServer(Options options)
    : m_state(std::make_shared<State>(std::move(options))),
      m_thread(std::make_unique<Thread>(m_state))
{
    // Returns once the server listens, and throws what start() throws, so url() has a real port
    // from construction on.
    m_port = m_thread->start();
}

HomeAssistantServer::~HomeAssistantServer()
{
    // quit() ends the event loop and wait() lets run() take down the sockets and the server.
    // Without the wait the QThread would be destroyed while still running, which Qt treats as
    // fatal.
    m_thread->quit();
    m_thread->wait();
}

QString HomeAssistantServer::url() const
{
    // Chosen by the same test that makes run() serve TLS, so the scheme fits what the port speaks.
    return (m_state->options.certificatePem.isEmpty() ? u"http://127.0.0.1:%1"_s
                                                      : u"https://127.0.0.1:%1"_s)
        .arg(m_port);
}

// Returns a copy made under the lock, which the caller can walk through while later imports change
// the store. An unknown statistic gives an empty map, just like one without rows; metadata() tells
// the two apart.
std::map<qint64, HomeAssistantServer::Row> HomeAssistantServer::rows(const QString &statistic) const
{
    const std::lock_guard lock(m_state->mutex);
    const auto found = m_state->statistics.find(statistic);
    return found == m_state->statistics.end() ? std::map<qint64, Row>() : found->second.rows;
}

std::optional<QJsonObject> HomeAssistantServer::metadata(const QString &statistic) const
{
    const std::lock_guard lock(m_state->mutex);
    const auto found = m_state->statistics.find(statistic);
    if (found == m_state->statistics.end())
        return std::nullopt;
    return found->second.metadata;
}

QStringList HomeAssistantServer::statistics() const
{
    const std::lock_guard lock(m_state->mutex);
    QStringList ids;
    for (const auto &[id, statistic] : m_state->statistics)
        ids << id;
    return ids;
}

int HomeAssistantServer::commands(const QString &type) const
{
    const std::lock_guard lock(m_state->mutex);
    // find() instead of [], which would add an entry and is not available in a const method. A
    // type that has not arrived gives 0.
    const auto found = m_state->commands.find(type);
    return found == m_state->commands.end() ? 0 : found->second;
}

qsizetype HomeAssistantServer::importedRows() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->importedRows;
}

} // namespace vellmora::test
