// The consumption window on 30 years of daily readings, kept in one history
// file and split by archiving into a history and its archive, for
// archive.sh. Prints, each the best of ROUNDS rounds, for both: reading the
// readings, opening the window up to its first picture, and switching to
// the day view. The goal: the split history within 1.1 times the one file.
// Run it on the offscreen platform: QT_QPA_PLATFORM=offscreen.

#include "BestMilliseconds.h"
#include "ConsumptionWindow.h"
#include "HistoryArchive.h"
#include "MeterReadings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <numbers>

using namespace Qt::StringLiterals;

namespace {

constexpr int kYears = 30;

// Daily readings up to yesterday, more gas in winter, a decimal comma.
QByteArray history()
{
    const QDate yesterday = QDate::currentDate().addDays(-1);
    QByteArray text = "Date;Value\r\n";
    double value = 1000;
    for (QDate day = yesterday.addYears(-kYears).addDays(1); day <= yesterday;
         day = day.addDays(1)) {
        const double season = std::cos(2 * std::numbers::pi * (day.dayOfYear() - 15) / 365.25);
        value += 1.2 + 6.0 * std::max(0.0, season + 0.3);
        text += day.toString(Qt::ISODate).toUtf8() + ';' +
                QByteArray::number(value, 'f', 2).replace('.', ',') + "\r\n";
    }
    return text;
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const int rounds = std::max(1, qEnvironmentVariableIntValue("ROUNDS"));
    const vellmora::FormatSettings comma{u','};

    const QTemporaryDir folder;
    const QString one = folder.filePath(u"one/history.csv"_s);
    const QString split = folder.filePath(u"split/history.csv"_s);
    const QByteArray bytes = history();
    if (!folder.isValid() || !QDir(folder.path()).mkpath(u"one"_s) ||
        !QDir(folder.path()).mkpath(u"split"_s) || !write(one, bytes) || !write(split, bytes)) {
        std::fputs("ArchiveBench: cannot write the histories\n", stderr);
        return 1;
    }
    const vellmora::ArchivePlan moved =
        vellmora::HistoryArchive(split).archive(QDate::currentDate(), 30);
    const std::size_t readings = vellmora::ReadWholeHistory(one).size();
    if (vellmora::ReadWholeHistory(split) != vellmora::ReadWholeHistory(one)) {
        std::fputs("ArchiveBench: the split history reads otherwise than the one file\n", stderr);
        return 1;
    }
    std::printf("%zu readings; %lld lines of %d to %d archived, %zu left in the history file\n",
                readings, static_cast<long long>(moved.movedLines), moved.firstYear, moved.lastYear,
                vellmora::ReadMeterReadingsFile(split).size());

    // The first picture of a process pays for Qt's own start.
    {
        ConsumptionWindow warm(comma);
        warm.showHistory(one);
        warm.show();
        (void)warm.grab();
    }

    struct Row
    {
        const char *what;
        std::function<void(const QString &)> work;
    };
    const Row rows[] = {
        {"read the readings", [](const QString &path) { (void)vellmora::ReadWholeHistory(path); }},
        {"open the window, up to its picture",
         [&comma](const QString &path) {
             ConsumptionWindow window(comma);
             window.showHistory(path);
             window.show();
             (void)window.grab();
         }},
        {"open it and switch to the day view",
         [&comma](const QString &path) {
             ConsumptionWindow window(comma);
             window.showHistory(path);
             window.show();
             window.setView(vellmora::ConsumptionView::Day);
             (void)window.grab();
         }},
    };
    std::printf("| %-36s | %9s | %9s | %7s |\n", "ms, best of the rounds", "one file", "split",
                "split/one");
    std::printf("|%s|%s|%s|%s|\n", "--------------------------------------", "-----------",
                "-----------", "---------");
    double worst = 0;
    for (const Row &row : rows) {
        // Taking turns, so that a load that comes and goes hits both alike.
        double inOne = std::numeric_limits<double>::infinity();
        double inSplit = inOne;
        for (int round = 0; round < rounds; ++round) {
            inOne = std::min(inOne, bestMilliseconds(1, [&] { row.work(one); }));
            inSplit = std::min(inSplit, bestMilliseconds(1, [&] { row.work(split); }));
        }
        worst = std::max(worst, inSplit / inOne);
        std::printf("| %-36s | %9.2f | %9.2f | %7.2f |\n", row.what, inOne, inSplit,
                    inSplit / inOne);
    }
    std::printf("largest ratio %.2f (goal: at most 1.10)\n", worst);
    return 0;
}
