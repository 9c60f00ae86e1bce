// What the collection's health adds to the end of a --collect run, timed
// from inside, for health.sh: the status file as a run wrote it before,
// beside the whole end of a run now (the status carried on, the history's
// newest day, the rule, the notice and its status file) with nothing new to
// tell, and with a notice for the desktop each time.
//   HealthBench [ROUNDS]
// The notice goes to whatever session bus the environment names.

#include "AppSettings.h"
#include "Clock.h"
#include "CollectionEnd.h"
#include "CollectionHealth.h"
#include "CollectionStatus.h"
#include "DesktopNotifier.h"
#include "HealthNotice.h"
#include "IniFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace vellmora;
using namespace Qt::Literals::StringLiterals;

// As many days as a history that a run still loads holds (some eight years
// of 20 characters a line), the newest newestDaysBack days ago.
QByteArray history(const Clock &clock, int newestDaysBack)
{
    QByteArray text = "Date;Value\r\n";
    for (int daysBack = 3000 + newestDaysBack; daysBack >= newestDaysBack; --daysBack)
        text += clock.today().addDays(-daysBack).toString(Qt::ISODate).toLatin1() + ';' +
                QByteArray::number(1000 + (3000 - daysBack) * 3.25, 'f', 2) + "\r\n";
    return text;
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
}

struct Timing
{
    double best = 0;
    double median = 0;
};

Timing measure(int rounds, const std::function<void()> &setUp, const std::function<void()> &work)
{
    std::vector<double> ms;
    for (int round = 0; round < rounds; ++round) {
        setUp();
        QElapsedTimer timer;
        timer.start();
        work();
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2]};
}

} // namespace

int main(int argc, char *argv[])
{
    const QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 30;
    const QTemporaryDir dir;
    const SystemClock clock;
    const QString config = dir.filePath(u"config.ini"_s);
    const QString historyFile = dir.filePath(u"history.csv"_s);
    write(config, u"[MAIN]\r\nURL=http://127.0.0.1:9/\r\nCountLogfiles=30\r\nLog=%1/\r\n"
                  "CsvFile=%2\r\n"_s.arg(dir.filePath(u"Log"_s), historyFile)
                      .toUtf8());
    const AppSettings settings = AppSettings::read(IniFile(config));
    const QString statusFile = CollectionStatus::pathFor(historyFile);
    const QByteArray upToDate = history(clock, 1);
    const QByteArray fourDaysOld = history(clock, 4);
    const CollectionEnd silent{0,
                               0,
                               {},
                               clock.today().addDays(-1),
                               u"device not asked again: could not connect to 127.0.0.1:9"_s};

    const Timing before = measure(
        rounds, [&] { write(historyFile, upToDate); },
        [&] {
            CollectionStatus{clock.now(), 0, 1, {}}.write(statusFile);
        });
    const Timing nothingToTell = measure(
        rounds,
        [&] {
            write(historyFile, upToDate);
            CollectionStatus{clock.now(), 0, 1, {}}.write(statusFile);
        },
        [&] {
            concludeCollection(config, settings, {0, 1, {}, {}, {}}, true, clock);
        });
    const Timing rule = measure(
        rounds, [&] { write(historyFile, fourDaysOld); },
        [&] {
            const CollectionHealth health =
                CollectionHealth::read(historyFile, settings.countLogfiles, settings.url, clock);
            if (health.text().isEmpty())
                std::abort();
        });
    int shown = 0;
    const Timing notice = measure(
        rounds,
        [&] {
            // A history four days old after a good run: a new trouble each time.
            write(historyFile, fourDaysOld);
            CollectionStatus{clock.now(), 0, 1, {}}.write(statusFile);
        },
        [&] {
            concludeCollection(config, settings, silent, true, clock);
            if (const auto status = CollectionStatus::read(statusFile);
                status && !status->notified.isEmpty())
                ++shown;
        });

    const HealthNotice sample{u"Gas meter readings are not collected"_s,
                              u"Vellmora has collected no day after ..."_s, true, false};
    const Timing desktop = measure(
        rounds, [] {}, [&] { showDesktopNotice(sample); });

    std::printf("the end of a --collect run, history of 3,001 days, best and median of %d\n\n"
                "                                                  best ms   median ms\n",
                rounds);
    std::printf("before: the status file alone                  %10.2f  %10.2f\n", before.best,
                before.median);
    std::printf("the rule alone: status, history, health, text  %10.2f  %10.2f\n", rule.best,
                rule.median);
    std::printf("the notice alone, to the desktop               %10.2f  %10.2f\n", desktop.best,
                desktop.median);
    std::printf("now, nothing new to tell                       %10.2f  %10.2f\n",
                nothingToTell.best, nothingToTell.median);
    std::printf("now, a notice for the desktop each time        %10.2f  %10.2f\n", notice.best,
                notice.median);
    std::printf("\nnotices the desktop took: %d of %d\n", shown, rounds);
    std::printf("added, median: %.2f ms with nothing to tell, %.2f ms with a notice\n",
                nothingToTell.median - before.median, notice.median - before.median);
    return 0;
}
