// Writes a large day data file of realistic device lines, reads its value
// with LoadValue and reports the throughput and the process's peak memory.
//
//   LoadValueBench [--size MiB] [--file PATH]
//
// Without --file the file goes into a temporary folder and is removed
// afterwards; with it, the file stays for the comparison in load_value.sh.

#include "DayFiles.h"
#include "DayValue.h"
#include "Exceptions.h"

#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;

// The process's peak resident memory in KiB, from /proc/self/status.
long peakMemoryKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// Writes whole days until the file holds at least size bytes and answers
// the value of its last "no error" line.
double writeDataFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    vellmora::test::DayFileShape shape;
    QDate day(2020, 1, 1);
    double last = 0;
    while (file.size() < size) {
        const QByteArray bytes = vellmora::test::dataFile(day, shape);
        if (file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            std::exit(1);
        }
        last = vellmora::test::lastValue(shape);
        shape.startValue += shape.perMinute * shape.lines;
        day = day.addDays(1);
    }
    return last;
}

} // namespace

int main(int argc, char **argv)
{
    qint64 sizeMiB = 100;
    QString path;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            sizeMiB = std::atoll(argv[++i]);
        } else if (std::strcmp(argv[i], "--file") == 0 && i + 1 < argc) {
            path = QString::fromLocal8Bit(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--size MiB] [--file PATH]\n", argv[0]);
            return 2;
        }
    }

    QTemporaryDir dir;
    if (path.isEmpty()) {
        if (!dir.isValid()) {
            std::fprintf(stderr, "cannot create a temporary folder\n");
            return 1;
        }
        path = dir.filePath(QStringLiteral("data_2026-12-15.csv"));
    }

    const double expected = writeDataFile(path, sizeMiB * 1024 * 1024);
    const double megabytes = static_cast<double>(QFile(path).size()) / 1e6;

    const vellmora::FormatSettings fs{u'.'};
    double best = 1e300;
    long double value = 0;
    try {
        for (int run = 0; run < kRuns; ++run) {
            const auto start = Clock::now();
            value = vellmora::LoadValue(path, fs);
            best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
        }
    } catch (const vellmora::Exception &error) {
        std::fprintf(stderr, "LoadValue failed: %s\n", error.what());
        return 1;
    }
    if (std::abs(static_cast<double>(value) - expected) > 1e-9) {
        std::fprintf(stderr, "LoadValue answered %.3Lf, expected %.3f\n", value, expected);
        return 1;
    }

    std::printf("file:        %.1f MB, %s\n", megabytes, qPrintable(path));
    std::printf("LoadValue:   %.3f s, %.0f MB/s (best of %d), value %.3Lf\n", best,
                megabytes / best, kRuns, value);
    std::printf("peak memory: %.1f MiB\n", static_cast<double>(peakMemoryKiB()) / 1024.0);
    return 0;
}
