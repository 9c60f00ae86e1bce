/*
 * Prints the history's consumption per period as semicolon-separated lines. runReport() loads
 * settings and history first, then ConsumptionReport() hands it one line at a time, which it
 * gathers and writes to standard output in chunks. Notes on single readings and on the room left
 * for the history follow on standard error.
 */
#include "ConsumptionReport.h"

#include "AppSettings.h"
#include "Clock.h"
#include "CollectionHealth.h"
#include "CommandLine.h"
#include "ConsoleReport.h"
#include "ConsumptionText.h"
#include "ErrorDisplay.h"
#include "HistorySeries.h"
#include "IniFile.h"

#include <algorithm>
#include <cstdio>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kSucceeded = 0;
constexpr int kReadFailed = 1;

} // namespace

void ConsumptionReport(const ConsumptionSeries &series, ConsumptionView by, QDate from, QDate to,
                       const FormatSettings &fs, const std::function<void(const QString &)> &line)
{
    // The header comes before the coverage check, so an empty history still gives a table, with no
    // rows.
    line(u"Period;m3;kWh;Cost"_s);
    const std::optional<DateRange> covered = series.coverage();
    if (!covered)
        return;
    // Clips the request to the days the history covers: from 2020-01-01 on a history that begins
    // 2023-05-10 starts at 2023-05-10.
    const DateRange range{from.isValid() ? std::max(from, covered->first) : covered->first,
                          to.isValid() ? std::min(to, covered->last) : covered->last};
    series.forEachBar(by, range, [&](const ConsumptionBar &bar) {
        if (bar.hasData())
            line(ConsumptionCsvLine(bar, fs, true));
    });
}

int runReport(const CommandLine &command, const QString &settingsFile)
{
    const FormatSettings fs = FormatSettings::fromSystem();
    std::optional<ConsumptionSeries> series;
    QString historyFile;
    try {
        const IniFile ini(settingsFile);
        historyFile = AppSettings::read(ini).csvFile;
        series.emplace(ReadHistorySeries(ini, historyFile));
    } catch (const std::exception &error) {
        ConsoleReport::printLine(stderr, u"Vellmora: "_s +
                                             errorDisplay::boxText(errorDisplay::messageOf(error)));
        return kReadFailed;
    }
    // Converted and written some hundred lines at a time, not line by line,
    // which 7,300 day lines notice.
    constexpr qsizetype kChunk = 16'384;
    QString pending;
    const auto write = [&pending] {
        const QByteArray bytes = pending.toLocal8Bit();
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
        pending.clear();
    };
    ConsumptionReport(*series, command.by, command.from, command.to, fs, [&](const QString &line) {
        pending += line;
        pending += u'\n';
        // Tested only after a line end, so a chunk holds whole lines and may exceed kChunk by part
        // of one.
        if (pending.size() >= kChunk)
            write();
    });
    // Writes the remainder; a report shorter than kChunk is written only here.
    write();
    // Flushed before the notes, so that they follow the table when both streams share a terminal.
    std::fflush(stdout);
    // So that a user can correct the history by hand.
    for (const ReadingVerdict &verdict : series->verdicts()) {
        const QDate day = verdict.reading.date;
        // Compares with the dates as given, not the clipped range; both ends count, so from and to
        // on 2024-03-01 still report that day. A new meter gets no note.
        if (verdict.kind != ReadingKind::NewMeter &&
            (!command.from.isValid() || day >= command.from) &&
            (!command.to.isValid() || day <= command.to))
            ConsoleReport::printLine(stderr, u"Vellmora: "_s + ReadingVerdictText(verdict, fs));
    }
    // Only the room check is used here, so the other inputs stay empty; short room leaves the exit
    // code at 0.
    CollectionHealth health({}, {}, {}, {}, SystemClock().today());
    health.setHistoryRoom(HistoryRoom::read(historyFile));
    if (health.roomShort())
        ConsoleReport::printLine(stderr, u"Vellmora: "_s + health.roomText());
    return kSucceeded;
}

} // namespace vellmora
