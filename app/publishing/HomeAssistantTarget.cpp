/*
 * Brings the history's daily statistics into Home Assistant and keeps a record of the rows it was
 * seen to hold. plan compares that record with the current statistics and settles, for each one,
 * whether it must be cleared and from which day it is sent. publish carries the plan out under a
 * lock, reads the rows back and records those that match; dryRun prints the clearing and import
 * messages of the same plan. Both split the rows and build the messages alike, so a change to one
 * belongs in the other too.
 */
#include "HomeAssistantTarget.h"

#include "Exceptions.h"
#include "HistoryLock.h"
#include "LineProtocol.h"
#include "PublishedDays.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <QUrl>
#include <cmath>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// The recorder answers an import when it is queued, not written: a read-back
// waits this long in all for what was sent to arrive.
constexpr int kReadBackTries = 12;
// Twelve tries have eleven pauses between them, so one statistic waits at most 2.75 s plus the
// time its queries take.
constexpr unsigned long kReadBackPause = 250; // ms

// plan compares this text byte for byte with the stored one. A change to its format or number
// style makes every recorded day look changed, and the history is sent again.
QByteArray recordOf(const StatisticRow &row)
{
    return QByteArray::number(row.start.toSecsSinceEpoch()) + ' ' + lineProtocolFloat(row.state) +
           ' ' + lineProtocolFloat(row.sum);
}

// Text that does not start with a number gives 0, which plan then takes for a start that has
// moved.
qint64 startOfRecord(const QByteArray &record)
{
    return record.left(record.indexOf(' ')).toLongLong();
}

QString daysText(qsizetype n)
{
    return n == 1 ? u"1 day"_s : u"%1 days"_s.arg(n);
}

// The tolerance is relative for large values and absolute for small ones: 4709.5 may be off by
// about 0.0047, and values up to 1 by 0.000001. An exact comparison could reject a value that
// merely changed in its last digits on the way.
bool same(double a, double b)
{
    return std::abs(a - b) <= 1e-6 * std::max(1.0, std::abs(a));
}

// Takes the rows from begin up to but not including end. The metadata goes into every message, so
// each chunk of a long history stands on its own.
QJsonObject importMessage(const Statistic &statistic, std::size_t begin, std::size_t end,
                          bool meanType)
{
    QJsonArray stats;
    for (std::size_t i = begin; i < end; ++i)
        stats.append(HomeAssistantStatistics::row(statistic.rows[i]));
    return {{u"type"_s, u"recorder/import_statistics"_s},
            {u"metadata"_s, HomeAssistantStatistics::metadata(statistic, meanType)},
            {u"stats"_s, stats}};
}

} // namespace

// Holds one part for each statistic, even for one with nothing to send, whose rows are then empty.
struct HomeAssistantTarget::Plan
{
    struct Part
    {
        // The key of this statistic in the record, not its id in Home Assistant.
        QString target;
        Statistic statistic; // only the rows to send
        bool clearFirst = false;
    };
    std::vector<Part> parts;
};

HomeAssistantTarget::HomeAssistantTarget(HomeAssistantSettings settings, QString historyFile,
                                         TlsRoots roots, QString currency,
                                         std::chrono::milliseconds limit)
    : m_settings(std::move(settings)), m_historyFile(std::move(historyFile)),
      m_roots(std::move(roots)), m_currency(std::move(currency)), m_limit(limit)
{}

QString HomeAssistantTarget::targetOf(const HomeAssistantSettings &settings,
                                      const QString &statistic)
{
    QString url = QUrl(settings.url).toString(QUrl::RemoveUserInfo);
    while (url.endsWith(u'/'))
        url.chop(1);
    return u"Home Assistant %1 %2"_s.arg(url, statistic);
}

// Names all three whether or not there are tariffs now, so a removal also reaches energy and cost
// sent earlier. The suffixes must match those in HomeAssistantStatistics::of.
QStringList HomeAssistantTarget::statisticIds() const
{
    return {m_settings.statistic, m_settings.statistic + u"_energy"_s,
            m_settings.statistic + u"_cost"_s};
}

HomeAssistantTarget::Plan HomeAssistantTarget::plan(const ConsumptionSeries &series,
                                                    const QTimeZone &zone,
                                                    const PublishedDays &record, bool all) const
{
    Plan plan;
    for (Statistic &statistic :
         HomeAssistantStatistics::of(series, zone, m_settings.statistic, m_currency)) {
        Plan::Part part;
        part.target = targetOf(m_settings, statistic.id);
        const std::map<QDate, QByteArray> &sent = record.days(part.target);
        // A day Home Assistant holds at a start that no row replaces.
        part.clearFirst = std::ranges::any_of(sent, [&](const auto &day) {
            // The binary search needs the rows in ascending order of day, as
            // HomeAssistantStatistics::of builds them.
            const auto row =
                std::ranges::lower_bound(statistic.rows, day.first, {}, &StatisticRow::day);
            // True for a recorded day after the last row, for one before or between the rows, and
            // for one whose start has moved. If the record has 20 March and the history now begins
            // on 21 March, the search finds the 21st, which is another day, and the statistic is
            // cleared.
            return row == statistic.rows.end() || row->day != day.first ||
                   row->start.toSecsSinceEpoch() != startOfRecord(day.second);
        });
        // After a clearing nothing is left in Home Assistant, so the rows must then go from the
        // very first. Otherwise, if ten days are recorded and the seventh differs, days 7 to 10
        // are sent. With no difference the search ends behind the last row and the erase below
        // empties the list.
        const auto firstChanged =
            all || part.clearFirst
                ? statistic.rows.begin()
                : std::ranges::find_if(statistic.rows, [&](const StatisticRow &row) {
                      const auto day = sent.find(row.day);
                      return day == sent.end() || day->second != recordOf(row);
                  });
        statistic.rows.erase(statistic.rows.begin(), firstChanged);
        part.statistic = std::move(statistic);
        plan.parts.push_back(std::move(part));
    }
    return plan;
}

PublishResult HomeAssistantTarget::publish(const ConsumptionSeries &series,
                                           PublishOptions options) const
{
    PublishResult result;
    result.target = u"Home Assistant "_s + QUrl(m_settings.url).toString(QUrl::RemoveUserInfo);
    const QString path = PublishedDays::pathFor(m_historyFile);
    try {
        // Connecting comes before locking, so a server that cannot be reached fails the run
        // without holding up another publishing.
        HomeAssistantConnection connection(m_settings, m_roots, m_limit);
        // The record is read, changed and written by one publishing at a time.
        const HistoryLock lock(m_historyFile, HistoryLock::Scope::Publishing, kPublishingLockWait);
        PublishedDays record = PublishedDays::read(path);
        if (options.remove) {
            const QStringList ids = statisticIds();
            // The server is asked first and the record changed afterwards: if the command fails,
            // the record still tells what Home Assistant holds.
            connection.command({{u"type"_s, u"recorder/clear_statistics"_s},
                                {u"statistic_ids"_s, QJsonArray::fromStringList(ids)}});
            for (const QString &id : ids)
                record.forget(targetOf(m_settings, id));
            record.write(path);
            result.summary = u"the statistics %1 removed"_s.arg(ids.join(u", "_s));
            return result;
        }
        // The rows must start at 23:00 in the server's zone, as Home Assistant splits its days
        // there. This computer's zone may be another one.
        const QString zoneName =
            connection.command({{u"type"_s, u"get_config"_s}})["time_zone"_L1].toString();
        const QTimeZone zone(zoneName.toUtf8());
        if (!zone.isValid())
            throw EPublishError(u"%1: its time zone '%2' is not known here"_s.arg(
                connection.targetName(), zoneName));
        const bool meanType = HomeAssistantStatistics::hasMeanType(connection.version());
        const Plan plan = this->plan(series, zone, record, options.all);
        QStringList differing;
        QDate firstSent;
        // Tells whether the record in memory may differ from its file; a run with nothing to do
        // leaves the file alone.
        bool changed = false;
        try {
            for (const Plan::Part &part : plan.parts) {
                const std::vector<StatisticRow> &rows = part.statistic.rows;
                if (part.clearFirst) {
                    connection.command({{u"type"_s, u"recorder/clear_statistics"_s},
                                        {u"statistic_ids"_s, QJsonArray{part.statistic.id}}});
                    // Forgotten right after the clearing, so if a later step fails, the next run
                    // finds no day recorded and sends the whole statistic.
                    record.forget(part.target);
                    changed = true;
                }
                // Nothing to import or read back; the code below also needs a first and a last
                // row.
                if (rows.empty())
                    continue;
                // With 2500 rows this makes three messages of 1000, 1000 and 500, oldest first.
                for (std::size_t begin = 0; begin < rows.size(); begin += kMaxRowsPerMessage)
                    connection.command(
                        importMessage(part.statistic, begin,
                                      std::min(rows.size(), begin + kMaxRowsPerMessage), meanType));
                // What Home Assistant holds now, as it will show it.
                const QJsonObject readBack{
                    {u"type"_s, u"recorder/statistics_during_period"_s},
                    {u"start_time"_s, rows.front().start.toUTC().toString(Qt::ISODate)},
                    {u"end_time"_s, rows.back().start.addSecs(3600).toUTC().toString(Qt::ISODate)},
                    {u"statistic_ids"_s, QJsonArray{part.statistic.id}},
                    {u"period"_s, u"hour"_s},
                    {u"types"_s, QJsonArray{u"state"_s, u"sum"_s}}};
                // Points into the plan's rows, which stay unchanged and in place for as long as
                // these pointers are used.
                std::vector<const StatisticRow *> missing;
                // The first try comes at once and the loop ends as soon as every row matches, so
                // waiting costs time only while rows are still outstanding.
                for (int attempt = 0; attempt < kReadBackTries; ++attempt) {
                    if (attempt > 0)
                        QThread::msleep(kReadBackPause);
                    std::map<qint64, std::pair<double, double>> held;
                    for (const QJsonValue &value :
                         connection.command(readBack)[part.statistic.id].toArray()) {
                        const QJsonObject row = value.toObject();
                        // The reply gives the start in milliseconds; dividing by 1000 makes it
                        // comparable with toSecsSinceEpoch below.
                        held[row["start"_L1].toInteger() / 1000] = {row["state"_L1].toDouble(),
                                                                    row["sum"_L1].toDouble()};
                    }
                    // Started afresh on each try, so that after the loop it names what the last
                    // answer still lacked.
                    missing.clear();
                    for (const StatisticRow &row : rows) {
                        const auto found = held.find(row.start.toSecsSinceEpoch());
                        // A row counts as arrived only if its start is there and both values
                        // agree. An old row with the same start but other values is still waiting
                        // to be overwritten.
                        if (found == held.end() || !same(found->second.first, row.state) ||
                            !same(found->second.second, row.sum))
                            missing.push_back(&row);
                    }
                    if (missing.empty())
                        break;
                }
                // Only confirmed rows are entered. A new day that did not arrive stays absent from
                // the record, and plan sees it as changed on the next run.
                for (const StatisticRow &row : rows) {
                    if (std::ranges::find(missing, &row) == missing.end())
                        record.add(part.target, row.day, recordOf(row));
                }
                changed = true;
                // Only the main statistic sets the count, as energy and cost cover the same days
                // and would otherwise count them again.
                if (part.statistic.id == m_settings.statistic) {
                    result.daysSent = static_cast<int>(rows.size());
                    firstSent = rows.front().day;
                }
                // Collected and not thrown here, so the remaining statistics still get their turn.
                if (!missing.empty())
                    differing << u"%1 of %2 from %3"_s.arg(
                        daysText(static_cast<qsizetype>(missing.size())), part.statistic.id,
                        missing.front()->day.toString(Qt::ISODate));
            }
        } catch (const std::exception &) {
            // What was read back stays recorded: it is not sent again.
            try {
                // A failure of this write is swallowed, so that the error that stopped the sending
                // is the one reported.
                if (changed)
                    record.write(path);
            } catch (const std::exception &) {
            }
            throw;
        }
        // Must come before the throw below, or the confirmed rows of a run with differences would
        // be lost from the record.
        if (changed)
            record.write(path);
        if (!differing.isEmpty())
            throw EPublishError(
                u"%1: what it holds differs from what was sent for %2; they are sent again "
                u"next time"_s.arg(connection.targetName(), differing.join(u", "_s)));
        result.summary = result.daysSent > 0
                             ? u"%1 sent from %2"_s.arg(daysText(result.daysSent),
                                                        firstSent.toString(Qt::ISODate))
                             : u"no new day to send"_s;
    } catch (const std::exception &error) {
        // Every std::exception from the steps above ends here as text, including those rethrown
        // after the record was saved.
        result.failure = messageOf(error);
    }
    result.failure = maskSecrets(result.failure, {{}, {}, m_settings});
    return result;
}

QString HomeAssistantTarget::dryRun(const ConsumptionSeries &series, PublishOptions options) const
{
    QString text = u"Home Assistant "_s +
                   HomeAssistantConnection::webSocketUrl(m_settings.url).toString() + u'\n';
    const auto line = [&](const QJsonObject &message) {
        text += QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)) + u'\n';
    };
    // A removal does not depend on zone or version, so it is shown without contacting the server.
    if (options.remove) {
        line({{u"type"_s, u"recorder/clear_statistics"_s},
              {u"statistic_ids"_s, QJsonArray::fromStringList(statisticIds())}});
        return text;
    }
    // These values hold if the server cannot be asked; the catch below notes that in the text and
    // the plan is still made.
    QTimeZone zone = QTimeZone::systemTimeZone();
    bool meanType = true;
    try {
        HomeAssistantConnection connection(m_settings, m_roots, m_limit);
        zone = QTimeZone(
            connection.command({{u"type"_s, u"get_config"_s}})["time_zone"_L1].toString().toUtf8());
        meanType = HomeAssistantStatistics::hasMeanType(connection.version());
    } catch (const std::exception &error) {
        text += u"(%1; the rows use this computer's time zone)\n"_s.arg(messageOf(error));
    }
    // The record is only read here, without the lock, and never written, so a dry run leaves the
    // next publishing as it was.
    const Plan plan = this->plan(
        series, zone, PublishedDays::read(PublishedDays::pathFor(m_historyFile)), options.all);
    for (const Plan::Part &part : plan.parts) {
        if (part.clearFirst)
            line({{u"type"_s, u"recorder/clear_statistics"_s},
                  {u"statistic_ids"_s, QJsonArray{part.statistic.id}}});
        for (std::size_t begin = 0; begin < part.statistic.rows.size(); begin += kMaxRowsPerMessage)
            line(importMessage(part.statistic, begin,
                               std::min(part.statistic.rows.size(), begin + kMaxRowsPerMessage),
                               meanType));
    }
    // Masks the finished text as a whole, so the error message and the address in it are covered
    // too.
    return maskSecrets(text, {{}, {}, m_settings});
}

} // namespace vellmora
