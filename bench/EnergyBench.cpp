// The arithmetic behind the consumption window's unit switch, timed from
// inside, for report.sh: a 20-year daily history (7,300 readings) with a
// tariff a year. Prints, each the best of ROUNDS rounds:
//   - working out every day's energy and cost (what a change of tariffs costs);
//   - for each view's default range: the bars, each bar's tooltip and the
//     summary in kWh and in money, and in the billing year view the forecast,
//     what the window asks of the core when the unit changes.
// The window's drawing is not in it.

#include "BestMilliseconds.h"
#include "BillingYearForecast.h"
#include "ConsumptionText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <numbers>

using namespace Qt::StringLiterals;
using namespace vellmora;

namespace {

constexpr int kReadings = 7'300;
const FormatSettings kPoint{u'.'};

std::vector<MeterReading> history()
{
    std::vector<MeterReading> readings;
    const QDate first = QDate::currentDate().addDays(-kReadings);
    double value = 1000;
    for (int i = 0; i < kReadings; ++i) {
        const QDate day = first.addDays(i);
        const double season = std::cos(2 * std::numbers::pi * (day.dayOfYear() - 15) / 365.25);
        value += 1.2 + 6.0 * std::max(0.0, season + 0.3);
        readings.push_back({day, value});
    }
    return readings;
}

EnergySettings tariffs(int firstYear)
{
    EnergySettings energy{{10, 1}, {}};
    for (int year = firstYear; year <= firstYear + 20; ++year)
        energy.tariffs.push_back(
            {QDate(year, 10, 1), 11.245, 0.9634, 0.1 + (year - firstYear) / 1000.0, 156, 125});
    return energy;
}

void report(const QString &what, double milliseconds, const char *target)
{
    std::printf("| %-52s | %8.3f | %-6s |\n", qPrintable(what), milliseconds, target);
}

} // namespace

int main(int argc, char *argv[])
{
    const QCoreApplication application(argc, argv);
    const int rounds = std::max(1, qEnvironmentVariableIntValue("ROUNDS"));
    const std::vector<MeterReading> readings = history();
    const EnergySettings energy = tariffs(readings.front().date.year() - 1);
    ConsumptionSeries series(readings, energy);
    const DateRange covered = *series.coverage();

    std::printf("| %-52s | %8s | %-6s |\n", "ms, best of the rounds", "ms", "target");
    std::printf("|%s|%s|%s|\n", "------------------------------------------------------",
                "----------", "--------");
    report(u"every day's energy and cost, %1 days"_s.arg(series.days().size()),
           bestMilliseconds(rounds, [&] { series.setEnergy(energy); }), "");

    const std::pair<ConsumptionView, const char *> views[] = {
        {ConsumptionView::Day, "day"},
        {ConsumptionView::Week, "week"},
        {ConsumptionView::Month, "month"},
        {ConsumptionView::Year, "year"},
        {ConsumptionView::BillingYear, "billing year"}};
    qsizetype characters = 0; // what the texts came to, so that none is left out
    for (const auto &[view, name] : views) {
        const DateRange range =
            DefaultRange(view, covered.last, covered.first.year(), energy.billingYearStart);
        std::size_t barCount = 0;
        const double milliseconds = bestMilliseconds(rounds, [&] {
            const std::vector<ConsumptionBar> bars = series.bars(view, range);
            barCount = bars.size();
            for (const ConsumptionUnit unit :
                 {ConsumptionUnit::KilowattHours, ConsumptionUnit::Cost}) {
                for (const ConsumptionBar &bar : bars)
                    characters += ConsumptionToolTip(bar, kPoint, unit, u"\u20AC"_s).size();
                characters +=
                    ConsumptionSummaryText(range, series.summary(range), kPoint, unit, u"\u20AC"_s)
                        .size();
            }
            if (view == ConsumptionView::BillingYear)
                characters +=
                    ForecastText(*ForecastBillingYear(series), kPoint, u"\u20AC"_s).size();
        });
        report(
            u"the %1 view in kWh and cost (%2 bars)"_s.arg(QLatin1StringView(name)).arg(barCount),
            milliseconds, "< 50");
    }
    std::printf("(%lld characters of text)\n", static_cast<long long>(characters));
    return 0;
}
