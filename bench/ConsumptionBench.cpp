// The consumption window on a full history, timed from inside, for
// consumption.sh: 7,300 daily lines (20 years), written with a comma as
// decimal separator into a temporary folder. Prints, each the best of ROUNDS
// rounds:
//   - reading the history file's lines alone, turning them into readings,
//     and telling the true readings apart;
//   - opening the window on it: reading, the arithmetic, the first picture;
//   - switching to each view, up to the new picture;
//   - with a tariff a year in the settings file, switching the day and the
//     billing year view to each unit, up to the new picture.
// The first round is the first chart in a process whose main window is up.
// Run it on the offscreen platform: QT_QPA_PLATFORM=offscreen.

#include "ConsumptionChartView.h"
#include "ConsumptionWindow.h"
#include "FloatToStrF.h"
#include "HistoryFile.h"
#include "MeterReadings.h"
#include "ReadingCheck.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <numbers>

using namespace Qt::StringLiterals;
using vellmora::ConsumptionView;

namespace {

constexpr int kLines = 7'301;
const vellmora::FormatSettings kComma{u','};

// Daily readings up to yesterday, more gas in winter; a few days missing, a
// day file without a value now and then, a misread and one meter replaced a
// year, as real histories have.
QByteArray history()
{
    QList<QDate> days;
    for (QDate day = QDate::currentDate().addDays(-1); days.size() < kLines - 1;
         day = day.addDays(-1)) {
        if (!(day.day() == 20 && day.month() % 4 == 0)) // the device was off
            days.prepend(day);
    }
    QByteArray text = "Date;Value\r\n";
    double value = 1000;
    for (const QDate day : days) {
        const double season = std::cos(2 * std::numbers::pi * (day.dayOfYear() - 15) / 365.25);
        value += 1.2 + 6.0 * std::max(0.0, season + 0.3);
        if (day.day() == 7 && day.month() == 5)
            value = 3.0; // the meter replaced
        double line = value;
        if (day.day() == 11 && day.month() % 3 == 0)
            line = 0; // every line of the day file carried an error
        else if (day.day() == 15 && day.month() == 2)
            line += 900; // a digit misread
        text +=
            (day.toString(u"yyyy-MM-dd"_s) + u';' + vellmora::FloatToStrF(line, kComma)).toUtf8();
        text += "\r\n";
    }
    return text;
}

// The first round's time, and the best of all rounds.
struct Timing
{
    double first = 0;
    double best = std::numeric_limits<double>::infinity();
};

Timing milliseconds(int rounds, const std::function<void()> &work)
{
    Timing timing;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        work();
        const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        if (round == 0)
            timing.first = elapsed;
        timing.best = std::min(timing.best, elapsed);
    }
    return timing;
}

void report(const QString &what, const Timing &timing, const char *target)
{
    std::printf("| %-40s | %8.2f | %8.2f | %-8s |\n", qPrintable(what), timing.first, timing.best,
                target);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const int rounds = std::max(1, qEnvironmentVariableIntValue("ROUNDS"));

    const QTemporaryDir folder;
    const QString path = folder.filePath(u"history.csv"_s);
    QFile file(path);
    const QByteArray bytes = history();
    if (!folder.isValid() || !file.open(QIODevice::WriteOnly) ||
        file.write(bytes) != bytes.size()) {
        std::fputs("ConsumptionBench: cannot write the history\n", stderr);
        return 1;
    }
    file.close();

    // In Vellmora the main window is up before the chart opens: the first
    // round should not pay for Qt's own start (fonts, style) on its behalf.
    {
        QWidget mainWindow;
        auto *field = new QLineEdit(&mainWindow);
        field->setText(u"history.csv"_s);
        new QPushButton(u"Download datafiles and generate CSV"_s, &mainWindow);
        mainWindow.show();
        (void)mainWindow.grab();
    }

    qsizetype lines = 0;
    const Timing readLines = milliseconds(rounds, [&] {
        lines = 0;
        vellmora::ReadHistoryLines(path, [&lines](const QString &) { ++lines; });
    });
    std::size_t readings = 0;
    const Timing readReadings =
        milliseconds(rounds, [&] { readings = vellmora::ReadMeterReadingsFile(path).size(); });
    const std::vector<vellmora::MeterReading> all = vellmora::ReadMeterReadingsFile(path);
    std::size_t notCounted = 0;
    const Timing check = milliseconds(
        rounds, [&] { notCounted = all.size() - vellmora::CheckReadings(all).counted.size(); });

    const Timing open = milliseconds(rounds, [&] {
        ConsumptionWindow window(kComma);
        window.showHistory(path);
        window.show();
        (void)window.grab();
    });

    ConsumptionWindow window(kComma);
    window.showHistory(path);
    window.show();
    (void)window.grab();
    std::printf("history: %lld lines, %zu readings (%zu not counted), %lld bytes\n",
                static_cast<long long>(lines), readings, notCounted,
                static_cast<long long>(bytes.size()));
    std::printf("| %-40s | %8s | %8s | %-8s |\n", "ms", "first", "best", "target");
    std::printf("|%s|%s|%s|%s|\n", "------------------------------------------", "----------",
                "----------", "----------");
    report(u"read the history's lines alone"_s, readLines, "");
    report(u"read the history into readings"_s, readReadings, "");
    report(u"tell the true readings apart"_s, check, "");
    report(u"open the window, up to its picture"_s, open, "< 200");
    const std::pair<ConsumptionView, const char *> views[] = {{ConsumptionView::Week, "week"},
                                                              {ConsumptionView::Month, "month"},
                                                              {ConsumptionView::Year, "year"},
                                                              {ConsumptionView::Day, "day"}};
    for (const auto &[view, name] : views) {
        const Timing timing = milliseconds(rounds, [&] {
            window.setView(view);
            (void)window.grab();
        });
        report(u"switch to the %1 view (%2 bars)"_s.arg(QLatin1StringView(name))
                   .arg(window.chartView()->bars().size()),
               timing, "< 50");
    }

    // The same history priced: a tariff from each October on.
    QByteArray settings = "[ENERGY]\r\nBillingYearStart=10-01\r\n";
    for (int year = QDate::currentDate().year() - 14; year <= QDate::currentDate().year(); ++year)
        settings += "[TARIFF " + QByteArray::number(year) +
                    "-10-01]\r\nCalorificValue=11.245\r\nZNumber=0.9634\r\n"
                    "EnergyPrice=0.1189\r\nBasePrice=156.00\r\nAdvancePayment=125.00\r\n";
    QFile config(folder.filePath(u"config.ini"_s));
    if (!config.open(QIODevice::WriteOnly) || config.write(settings) != settings.size()) {
        std::fputs("ConsumptionBench: cannot write the settings\n", stderr);
        return 1;
    }
    config.close();
    ConsumptionWindow priced(kComma);
    priced.setCurrencySymbol(u"\u20AC"_s);
    priced.setSettingsFile(config.fileName());
    priced.showHistory(path);
    priced.show();
    const std::pair<vellmora::ConsumptionUnit, const char *> units[] = {
        {vellmora::ConsumptionUnit::KilowattHours, "kWh"},
        {vellmora::ConsumptionUnit::Cost, "cost"},
        {vellmora::ConsumptionUnit::CubicMetres, "m3"}};
    // Each round switches from m³ (from kWh for m³ itself) to the unit.
    for (const auto &[view, viewName] :
         {views[3], std::pair{ConsumptionView::BillingYear, "billing year"}}) {
        priced.setView(view);
        (void)priced.grab();
        for (const auto &[unit, unitName] : units) {
            const vellmora::ConsumptionUnit before = unit == vellmora::ConsumptionUnit::CubicMetres
                                                         ? vellmora::ConsumptionUnit::KilowattHours
                                                         : vellmora::ConsumptionUnit::CubicMetres;
            Timing timing;
            for (int round = 0; round < rounds; ++round) {
                priced.setUnit(before);
                (void)priced.grab();
                const Timing one = milliseconds(1, [&] {
                    priced.setUnit(unit);
                    (void)priced.grab();
                });
                if (round == 0)
                    timing.first = one.first;
                timing.best = std::min(timing.best, one.best);
            }
            report(u"the %1 view to %2 (%3 bars)"_s
                       .arg(QLatin1StringView(viewName), QString::fromUtf8(unitName))
                       .arg(priced.chartView()->bars().size()),
                   timing, "< 50");
        }
    }
    return 0;
}
