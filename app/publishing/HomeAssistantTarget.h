#pragma once

#include "ConsumptionSeries.h"
#include "HomeAssistantConnection.h"
#include "HomeAssistantStatistics.h"
#include "Publication.h"
#include "PublishingSettings.h"
#include "TlsRoots.h"

#include <QString>
#include <chrono>

namespace vellmora {

class PublishedDays;

// Home Assistant as a target of publishing: the history's statistics (see
// HomeAssistantStatistics) written into its long-term statistics, and read
// back. The record beside the history (PublishedDays) keeps, per statistic,
// every day's start, state and sum as Home Assistant got them:
//
//   [Home Assistant http://ha.home:8123 vellmora:gas_meter]
//   2026-03-28 1774735200 4709.5 812.25
//
// A run sends from the first day that is new or differs from the record to
// the newest, as every later sum moves with it; a day the record has and
// the history no longer has, or a start that moved (Home Assistant's zone
// changed), clears the statistic and sends it whole, as rows cannot be
// taken back one by one.
class HomeAssistantTarget
{
public:
    // Rows per import message: some 80 KiB, far below the frame limit of
    // Home Assistant's web server.
    static constexpr std::size_t kMaxRowsPerMessage = 1000;

    HomeAssistantTarget(HomeAssistantSettings settings, QString historyFile, TlsRoots roots,
                        QString currency,
                        std::chrono::milliseconds limit = HomeAssistantConnection::kLimit);

    // Never raises: a failure is the result's, and the days that Home
    // Assistant did not take as sent stay pending. options.remove clears
    // the statistics instead; options.all sends every day again.
    PublishResult publish(const ConsumptionSeries &series, PublishOptions options) const;

    // The messages publish would send, after asking Home Assistant its zone
    // and version (the computer's zone and today's form when it cannot be
    // reached, said so). The token never shows.
    QString dryRun(const ConsumptionSeries &series, PublishOptions options) const;

    // The record's target of a statistic.
    static QString targetOf(const HomeAssistantSettings &settings, const QString &statistic);

private:
    struct Plan;
    Plan plan(const ConsumptionSeries &series, const QTimeZone &zone, const PublishedDays &record,
              bool all) const;
    QStringList statisticIds() const;

    HomeAssistantSettings m_settings;
    QString m_historyFile;
    TlsRoots m_roots;
    QString m_currency;
    std::chrono::milliseconds m_limit;
};

} // namespace vellmora
