#pragma once

#include <QDate>
#include <QString>
#include <map>
#include <utility>
#include <vector>

namespace vellmora {

struct InfluxSettings;

// The days each database has got, beside the history in
// "<history>.published", so that a run sends only the others: a database
// that keeps every point it is sent (VictoriaMetrics) holds each day once.
// One line per run of days and target:
//
//   2024-01-01 2026-03-29 InfluxDB 1 http://db.home:8086 gas gas meter=gasmeter
//
// A target is everything that decides where a point lands, so a changed
// database or meter tag starts afresh with the whole history.
class PublishedDays
{
public:
    static QString pathFor(const QString &historyFile);
    static QString targetOf(const InfluxSettings &settings);

    // A missing file is an empty record, and a line that is not understood is
    // left out: at worst those days are sent again. Raises EInOutError when
    // the file is there and cannot be read.
    static PublishedDays read(const QString &path);
    // Replaces the file in one atomic step; raises EInOutError.
    void write(const QString &path) const;

    bool contains(const QString &target, QDate day) const;
    void add(const QString &target, const std::vector<QDate> &days);
    void forget(const QString &target);

    friend bool operator==(const PublishedDays &, const PublishedDays &) = default;

private:
    using Runs = std::vector<std::pair<QDate, QDate>>; // first and last day, in order
    std::map<QString, Runs> m_runs;
};

} // namespace vellmora
