// A collection run against a real web server, timed from inside, for
// run365.sh. Two modes:
//   Run365Bench generate <folder> <days>
//       writes <folder>/data/data_<date>.csv for each of the last <days> days
//   Run365Bench run <url> <download folder> <history file> <days> [<CA file>]
//       one collection run; prints its milliseconds and the history's lines.
//       With a CA file, https trusts only the certificates in it.

#include "Clock.h"
#include "CollectionRun.h"
#include "DayFiles.h"
#include "ValueHistory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <cstdio>
#include <exception>

namespace {

using namespace vellmora;
using namespace Qt::Literals::StringLiterals;

int usage()
{
    std::fputs("usage: Run365Bench generate <folder> <days>\n"
               "       Run365Bench run <url> <download folder> <history file> <days> [<CA file>]\n",
               stderr);
    return 2;
}

int generate(const QString &folder, int days)
{
    const SystemClock clock;
    QDir().mkpath(folder + u"/data"_s);
    for (int daysBack = 1; daysBack <= days; ++daysBack) {
        const QDate day = clock.today().addDays(-daysBack);
        QFile file(folder + u"/data/data_"_s + day.toString(Qt::ISODate) + u".csv"_s);
        const QByteArray bytes = test::dataFile(day, {.startValue = 4711.0 + 6.0 * daysBack});
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::fputs("cannot write a day file\n", stderr);
            return 1;
        }
    }
    return 0;
}

int collect(const RunSettings &settings, const QString &caFile)
{
    ValueHistory history;
    const SystemClock clock;
    RunObserver quiet;
    CollectionRun run(history, FormatSettings{u'.'}, clock, quiet);
    if (!caFile.isEmpty())
        run.trustOnly(caFile);

    QElapsedTimer timer;
    timer.start();
    run.run(settings);
    const qint64 nanoseconds = timer.nsecsElapsed();

    const QString report = QString::number(static_cast<double>(nanoseconds) / 1e6, 'f', 1) + u' ' +
                           QString::number(history.lines().size()) + u'\n';
    std::fputs(report.toUtf8().constData(), stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args += QString::fromLocal8Bit(argv[i]);
    try {
        if (args.size() == 3 && args[0] == u"generate")
            return generate(args[1], args[2].toInt());
        if ((args.size() == 5 || args.size() == 6) && args[0] == u"run")
            return collect({args[1], args[4], args[2], args[3]}, args.value(5));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return usage();
}
