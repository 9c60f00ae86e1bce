#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <map>
#include <optional>
#include <vector>

namespace vellmora {

struct InfluxSettings;

// What each database has got, day by day, beside the history in
// "<history>.published", so that a run sends only the days that are new or
// whose figures changed, and takes back the days that have no point any
// more: a database that keeps every point it is sent (VictoriaMetrics)
// holds each day once. A line per target, then a line per day with the
// point as it was sent, without the measurement and tags that the target
// names:
//
//   [InfluxDB 1 http://db.home:8086 gas gas meter=gasmeter]
//   2026-03-28 reading=4709.5 1774652400
//   2026-03-29 reading=4711.25,consumption=1.75 1774738800
//
// A target is everything that decides where a point lands, so a changed
// database or meter tag starts afresh with the whole history. A record of an
// earlier version, "first last target" per run of days, reads as those days
// sent as the history gives them now: nothing is sent again for it.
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

    // What target got for day: the point's fields and time ("reading=4711.25
    // 1774738800"); empty for a day that an earlier version's record names;
    // none for a day not sent.
    std::optional<QByteArray> sent(const QString &target, QDate day) const;
    bool contains(const QString &target, QDate day) const { return sent(target, day).has_value(); }
    // The days target got, oldest first, with what each got.
    const std::map<QDate, QByteArray> &days(const QString &target) const;

    void add(const QString &target, QDate day, const QByteArray &point);
    void remove(const QString &target, QDate day);
    void forget(const QString &target);

    friend bool operator==(const PublishedDays &, const PublishedDays &) = default;

private:
    std::map<QString, std::map<QDate, QByteArray>> m_days;
};

} // namespace vellmora
