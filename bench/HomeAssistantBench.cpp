// bench/home_assistant.sh: Home Assistant's statistics against the stand-in
// on 127.0.0.1, in process: a 20-year history written from nothing, and the
// run of a day that adds one day to it.
#include "HomeAssistantServer.h"
#include "HomeAssistantTarget.h"
#include "TempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;
using namespace vellmora;

namespace {

// Twenty years of 365 days each, leap days left out.
constexpr int kDays = 7300;

std::vector<MeterReading> readings(int days)
{
    std::vector<MeterReading> result;
    const QDate first = QDate(2026, 12, 1).addDays(-days);
    for (int i = 0; i < days; ++i)
        result.push_back({first.addDays(i), 1000.0 + i * 2.5 + (i % 7) * 0.125});
    return result;
}

double milliseconds(const QElapsedTimer &timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    const QCoreApplication application(argc, argv);
    // Text that is no number makes atoi answer 0, which becomes one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    EnergySettings energy;
    energy.tariffs.push_back({QDate(2000, 1, 1), 11.2, 0.95, 0.12, 150.0, std::nullopt});
    const std::vector<MeterReading> history = readings(kDays);
    std::vector<MeterReading> nextDay = history;
    nextDay.push_back({history.back().date.addDays(1), history.back().value + 2.0});
    const ConsumptionSeries series(history, energy);
    const ConsumptionSeries nextSeries(nextDay, energy);

    double backfill = 1e9;
    double daily = 1e9;
    for (int round = 0; round < rounds; ++round) {
        // A new folder and a new server in each round, so that the first publish cannot find what
        // an earlier round left behind.
        const test::TempDir dir;
        const test::HomeAssistantServer server;
        const HomeAssistantTarget target(
            {server.url(), u"t0ken-of-an-admin"_s, u"vellmora:gas_meter"_s},
            dir.file(u"history.csv"_s), TlsRoots(), u"EUR"_s);
        QElapsedTimer timer;
        timer.start();
        const PublishResult whole = target.publish(series, {});
        backfill = std::min(backfill, milliseconds(timer));
        // The same target, server and folder as above: the only day not yet published is the
        // appended one, 1 December 2026.
        timer.restart();
        const PublishResult one = target.publish(nextSeries, {});
        daily = std::min(daily, milliseconds(timer));
        // A second publish that sent any other number of days than one would have timed something
        // else than a daily run, so no times are printed then.
        if (!whole.ok() || !one.ok() || one.daysSent != 1) {
            std::fprintf(stderr, "publishing failed: %s %s\n", qPrintable(whole.failure),
                         qPrintable(one.failure));
            return 1;
        }
    }
    std::printf("best of %d rounds, three statistics (m³, kWh, cost)\n\n", rounds);
    std::printf("%d days written from nothing           %8.1f ms (target: at most 1000 ms)\n",
                kDays, backfill);
    std::printf("a daily run adding one day            %8.1f ms (target: at most 30 ms)\n", daily);
    return 0;
}
