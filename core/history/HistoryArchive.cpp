/*
 * Moves a history's oldest years into its archive file, first completing a move that stopped
 * between the two writes. ArchivePlan::of decides everything on plain lists of lines, without
 * touching a file. Around it, plan() only reads, while both archive() forms and
 * finishInterruptedMove() meet in move(), which locks, reads, plans and saves the archive before
 * the history. withoutInterruptedMove() relies on that order when it takes lines found in both
 * files for moved ones.
 */
#include "HistoryArchive.h"

#include "Exceptions.h"
#include "HistoryFile.h"
#include "HistoryLock.h"
#include "MeterReadings.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <limits>
#include <optional>

namespace vellmora {

namespace {

// Both dates are valid or both are invalid, the latter when no line carried a date, so testing one
// is enough.
struct DatedSpan
{
    QDate first;
    QDate last;
};

DatedSpan datedSpan(const QStringList &lines)
{
    DatedSpan span;
    for (const QString &line : lines) {
        const QDate date = LineDate(line);
        if (!date.isValid())
            continue;
        if (!span.first.isValid() || date < span.first)
            span.first = date;
        if (!span.last.isValid() || date > span.last)
            span.last = date;
    }
    return span;
}

QString nativeAbsolute(const QString &path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

struct UnfinishedMove
{
    QStringList rest;  // the history without the lines the archive holds already
    DatedSpan removed; // the days of those lines
};

// The history without the lines that an archiving cut short had already put
// into the archive; raises when the archive overlaps the history otherwise.
UnfinishedMove withoutInterruptedMove(const QStringList &history, const QStringList &archive,
                                      const QString &archiveFile)
{
    const DatedSpan kept = datedSpan(history);
    const DatedSpan archived = datedSpan(archive);
    // Nothing to sort out when either side has no dated line or the archive ends before the
    // history begins, such as 2020-12-31 against 2021-01-01. An equal day already counts as
    // overlap.
    if (!kept.first.isValid() || !archived.last.isValid() || archived.last < kept.first)
        return {history, {}};

    QSet<QString> overlap;
    for (const QString &line : archive) {
        const QDate date = LineDate(line);
        if (date.isValid() && date >= kept.first)
            overlap.insert(line);
    }
    UnfinishedMove move;
    move.rest.reserve(history.size());
    QStringList removed;
    for (const QString &line : history) {
        const QDate date = LineDate(line);
        // remove() is true only when the set still held this exact text, so whatever stays in
        // overlap is an archive line without its match in the history.
        if (date.isValid() && date <= archived.last && overlap.remove(line))
            removed.append(line);
        else
            move.rest.append(line);
    }
    move.removed = datedSpan(removed);
    const DatedSpan left = datedSpan(move.rest);
    // The first test catches an archive line that the history does not repeat, the second a
    // history day left inside the archive's span. With an archive up to 2020-12-31 and a history
    // still starting on 2020-01-01, taking out the 2020 lines leaves 2021-01-01 as first day, and
    // the move counts as unfinished.
    if (overlap.isEmpty() && (!left.first.isValid() || archived.last < left.first))
        return move;
    throw EArchiveError(
        QStringLiteral("The archive \"%1\" holds days up to %2, which is not older than the "
                       "history's first day, %3: it was changed by hand or belongs to another "
                       "history. Nothing was moved.")
            .arg(nativeAbsolute(archiveFile), archived.last.toString(Qt::ISODate),
                 kept.first.toString(Qt::ISODate)));
}

} // namespace

ArchivePlan ArchivePlan::of(const QStringList &history, const QStringList &archive, int lastYear,
                            const QString &archiveFile)
{
    const UnfinishedMove unfinished = withoutInterruptedMove(history, archive, archiveFile);
    const QStringList &current = unfinished.rest;
    ArchivePlan plan;
    // The lowest int is finishInterruptedMove()'s mark for no year: no further line is old enough
    // to move, and keptFromYear stays 0.
    if (lastYear != std::numeric_limits<int>::min())
        plan.keptFromYear = lastYear + 1;
    // The lines of a move cut short count as moved now.
    plan.movedLines = history.size() - current.size();
    if (plan.movedLines > 0) {
        plan.firstYear = unfinished.removed.first.year();
        plan.lastYear = unfinished.removed.last.year();
    }

    struct Moving
    {
        QDate date;
        QString line;
    };
    std::vector<Moving> moving;
    plan.history.reserve(current.size());
    for (const QString &line : current) {
        const QDate date = LineDate(line);
        if (date.isValid() && date.year() <= lastYear)
            moving.push_back({date, line});
        else
            plan.history.append(line);
    }
    // A history gathered from older files by hand need not be in order; the
    // archive is, so that its last line is its newest day.
    std::stable_sort(moving.begin(), moving.end(),
                     [](const Moving &a, const Moving &b) { return a.date < b.date; });

    // The archive passed in already holds the lines of an unfinished move, so only the newly
    // moving ones are appended.
    plan.archive = archive;
    if (plan.archive.isEmpty() && !moving.empty()) {
        const bool header = !current.isEmpty() && !LineDate(current.first()).isValid();
        plan.archive.append(header ? current.first() : QStringLiteral("Date;Value"));
    }
    for (const Moving &m : moving)
        plan.archive.append(m.line);
    if (!moving.empty()) {
        const int first = moving.front().date.year();
        const int last = moving.back().date.year();
        // A firstYear of 0 means that no unfinished move set one, and a plain min() would keep
        // that 0; max() needs no such case. Unfinished 2019 with 2020 moving now gives 2019 to
        // 2020.
        plan.firstYear = plan.firstYear == 0 ? first : std::min(plan.firstYear, first);
        plan.lastYear = std::max(plan.lastYear, last);
        plan.movedLines += static_cast<qsizetype>(moving.size());
    }
    return plan;
}

// archivePathOf() reads the member, as the parameter has been moved from by then; m_historyFile
// must therefore stay declared before m_archiveFile.
HistoryArchive::HistoryArchive(QString historyFile)
    : m_historyFile(std::move(historyFile)), m_archiveFile(archivePathOf(m_historyFile))
{}

QString HistoryArchive::archivePathOf(const QString &historyFile)
{
    // Only the file's own name: a dot in a folder's name is no extension.
    qsizetype nameStart = historyFile.size();
    while (nameStart > 0 && historyFile[nameStart - 1] != u'/' &&
           historyFile[nameStart - 1] != u'\\')
        --nameStart;
    const qsizetype dot = historyFile.lastIndexOf(u'.');
    if (dot > nameStart)
        return historyFile.left(dot) + QStringLiteral(".archive") + historyFile.mid(dot);
    return historyFile + QStringLiteral(".archive");
}

// The stricter of two limits wins. On 2025-03-10 a reach of 30 days starts in 2025 and would allow
// 2024, so the year minus 3, 2022, decides; a reach of 1500 days starts on 2021-01-30 and lowers
// the result to 2020. A negative reach counts as 0.
int HistoryArchive::lastMovableYear(QDate today, qint32 reachDays)
{
    const QDate reachStart = today.addDays(-std::max<qint64>(reachDays, 0));
    return std::min(today.year() - 3, reachStart.year() - 1);
}

ArchivePlan HistoryArchive::planFromFiles(int lastYear) const
{
    QStringList history;
    ReadHistoryLines(m_historyFile, [&history](const QString &line) { history.append(line); });
    QStringList archive;
    if (QFileInfo::exists(m_archiveFile))
        ReadHistoryLines(m_archiveFile, [&archive](const QString &line) { archive.append(line); });
    return ArchivePlan::of(history, archive, lastYear, m_archiveFile);
}

// Takes no lock, so the files may change before archive() is called; that plans afresh under the
// lock.
ArchivePlan HistoryArchive::plan(QDate today, qint32 reachDays) const
{
    return planFromFiles(lastMovableYear(today, reachDays));
}

QString HistoryArchive::describe(const ArchivePlan &plan, bool done) const
{
    const QString history = nativeAbsolute(m_historyFile);
    // This text needs keptFromYear, which is 0 in a plan from finishInterruptedMove().
    if (plan.movesNothing())
        return QStringLiteral("The history %1 has no whole year to archive yet: the years from %2 "
                              "on stay in it, the last two whole years and the days that a run "
                              "looks back.")
            .arg(history)
            .arg(plan.keptFromYear);
    const QString years = plan.firstYear == plan.lastYear
                              ? QString::number(plan.firstYear)
                              : QStringLiteral("%1 to %2").arg(plan.firstYear).arg(plan.lastYear);
    const QString lines = plan.movedLines == 1 ? QStringLiteral("1 line")
                                               : QStringLiteral("%1 lines").arg(plan.movedLines);
    return QStringLiteral("%1 %2 of %3 from %4 to %5.")
        .arg(done ? QStringLiteral("Moved") : QStringLiteral("Archiving moves"), lines, years,
             history, nativeAbsolute(m_archiveFile));
}

ArchivePlan HistoryArchive::archive(QDate today, qint32 reachDays) const
{
    return move(lastMovableYear(today, reachDays), nullptr);
}

ArchivePlan HistoryArchive::archive(QDate today, qint32 reachDays, const HistoryLock &held) const
{
    return move(lastMovableYear(today, reachDays), &held);
}

ArchivePlan HistoryArchive::finishInterruptedMove() const
{
    return move(std::numeric_limits<int>::min(), nullptr);
}

ArchivePlan HistoryArchive::move(int lastYear, const HistoryLock *held) const
{
    // The lock comes before the reading, so that the lists saved below are worked out from files
    // read while it is held. own lives until the call returns or raises.
    std::optional<HistoryLock> own;
    if (!held)
        own.emplace(m_historyFile);
    ArchivePlan plan = planFromFiles(lastYear);
    if (plan.movesNothing())
        return plan;
    // In the reverse order, a stop between the two saves would leave the moved lines in neither
    // file.
    SaveHistoryLines(m_archiveFile, plan.archive);
    SaveHistoryLines(m_historyFile, plan.history);
    return plan;
}

} // namespace vellmora
