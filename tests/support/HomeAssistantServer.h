#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace vellmora::test {

// A stand-in for Home Assistant's WebSocket API on 127.0.0.1, for tests and
// benchmarks: no Home Assistant runs on Debian 12. It serves /api/websocket
// on a free port from construction to destruction, on a thread of its own,
// and applies the rules of Home Assistant's source (websocket_api auth.py
// and connection.py, recorder websocket_api.py and statistics.py):
// - "auth_required" with ha_version first; "auth" with the token gives
//   "auth_ok", anything else "auth_invalid" and the connection closed;
// - every later message's integer id above the last ("id_reuse" else), an
//   unknown type "unknown_command";
// - get_config gives the time zone;
// - recorder/import_statistics and recorder/clear_statistics for
//   administrators alone ("unauthorized");
// - the import's schema by version: before 2025.11 `has_mean` is required
//   and `mean_type` and `unit_class` are extra keys ("invalid_format");
//   since then all three are optional; rows take start, state, sum, mean,
//   min, max, last_reset and nothing else;
// - an external statistic id "source:object_id" of lowercase letters,
//   digits and "_" (no "__", no "_" at either end of a part), its source
//   equal to the part before the colon; a start with its offset ("Naive
//   timestamp") at the top of an hour ("Invalid timestamp"); a unit that
//   fits its unit class ("Unsupported unit_of_measurement");
// - a row whose start is stored replaces it, sum stored as sent;
// - recorder/statistics_during_period for the hour and the day (days in its
//   time zone, each day's last row, "change" the difference of sum to the
//   last row before), times in milliseconds since the epoch.
// Unlike Home Assistant it writes each import before it answers. Qt runs its
// thread's event loop only in a program with a QCoreApplication.
class HomeAssistantServer
{
public:
    struct Options
    {
        QString version = QStringLiteral("2026.12.1");
        QString timeZone = QStringLiteral("Europe/Berlin");
        QString token = QStringLiteral("t0ken-of-an-admin");
        bool admin = true;
        bool stall = false; // after auth_ok, no command gets an answer
        // Not empty: every import is refused with this message, as by a
        // recorder whose database fails.
        QString importError;
        // Both set: served over TLS with this certificate (https, wss).
        QByteArray certificatePem;
        QByteArray privateKeyPem;
    };

    struct Row
    {
        double state = 0;
        double sum = 0;
    };

    // Throws std::runtime_error when it cannot listen.
    explicit HomeAssistantServer(Options options);
    HomeAssistantServer() : HomeAssistantServer(Options()) {}
    ~HomeAssistantServer();

    HomeAssistantServer(const HomeAssistantServer &) = delete;
    HomeAssistantServer &operator=(const HomeAssistantServer &) = delete;

    // "http://127.0.0.1:<port>" (https with a certificate), as
    // [HOMEASSISTANT] URL gives it.
    QString url() const;

    // What the recorder holds of statistic: its rows by start in seconds
    // since the epoch, and its metadata as imported.
    std::map<qint64, Row> rows(const QString &statistic) const;
    std::optional<QJsonObject> metadata(const QString &statistic) const;
    QStringList statistics() const;
    // The commands taken so far, by type, and the rows the imports carried.
    int commands(const QString &type) const;
    qsizetype importedRows() const;

    struct State;

private:
    class Thread;
    std::shared_ptr<State> m_state;
    std::unique_ptr<Thread> m_thread;
    quint16 m_port = 0;
};

} // namespace vellmora::test
