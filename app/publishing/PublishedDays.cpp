#include "PublishedDays.h"

#include "AtomicReplace.h"
#include "Exceptions.h"
#include "Files.h"
#include "PublishingSettings.h"

#include <QFile>
#include <QUrl>
#include <algorithm>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr QStringView kDateFormat = u"yyyy-MM-dd";
constexpr qsizetype kDateLength = 10;

} // namespace

QString PublishedDays::pathFor(const QString &historyFile)
{
    return historyFile + ".published"_L1;
}

QString PublishedDays::targetOf(const InfluxSettings &settings)
{
    // "http://db:8086/" and "http://db:8086" are the same database.
    QString url = QUrl(settings.url).toString(QUrl::RemoveUserInfo);
    while (url.endsWith(u'/'))
        url.chop(1);
    const QString where =
        settings.version == 2 ? settings.org + u'/' + settings.bucket : settings.database;
    return u"InfluxDB %1 %2 %3 %4 meter=%5"_s.arg(QString::number(settings.version), url, where,
                                                  settings.measurement, settings.meter);
}

PublishedDays PublishedDays::read(const QString &path)
{
    PublishedDays record;
    QFile file(path);
    if (!file.exists())
        return record;
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(u"Cannot open file \"%1\". %2"_s.arg(path, file.errorString()), 0);
    const QString text = QString::fromUtf8(file.readAll());
    for (const QStringView line : QStringView(text).split(u'\n')) {
        // "first last target"
        if (line.size() < 2 * kDateLength + 3 || line[kDateLength] != u' ' ||
            line[2 * kDateLength + 1] != u' ')
            continue;
        const QDate first = QDate::fromString(line.first(kDateLength), kDateFormat);
        const QDate last =
            QDate::fromString(line.sliced(kDateLength + 1, kDateLength), kDateFormat);
        const QString target = line.sliced(2 * kDateLength + 2).trimmed().toString();
        if (!first.isValid() || !last.isValid() || last < first || target.isEmpty())
            continue;
        std::vector<QDate> days;
        for (QDate day = first; day <= last; day = day.addDays(1))
            days.push_back(day);
        record.add(target, days);
    }
    return record;
}

void PublishedDays::write(const QString &path) const
{
    QString text = u"# The days each database has got; Vellmora sends it only the others.\n"_s;
    for (const auto &[target, runs] : m_runs)
        for (const auto &[first, last] : runs)
            text += first.toString(kDateFormat) + u' ' + last.toString(kDateFormat) + u' ' +
                    target + u'\n';
    if (const int code = platform::replaceFileAtomically(path, text.toUtf8()); code != 0)
        throw EInOutError(
            u"Cannot create file \"%1\". %2"_s.arg(path, platform::systemErrorText(code)), code);
}

bool PublishedDays::contains(const QString &target, QDate day) const
{
    const auto found = m_runs.find(target);
    if (found == m_runs.end())
        return false;
    const Runs &runs = found->second;
    // The first run that ends on or after day.
    const auto run = std::lower_bound(runs.begin(), runs.end(), day,
                                      [](const auto &entry, QDate d) { return entry.second < d; });
    return run != runs.end() && run->first <= day;
}

void PublishedDays::add(const QString &target, const std::vector<QDate> &days)
{
    std::vector<qint64> numbers;
    Runs &runs = m_runs[target];
    for (const auto &[first, last] : runs)
        for (qint64 n = first.toJulianDay(); n <= last.toJulianDay(); ++n)
            numbers.push_back(n);
    for (const QDate day : days)
        if (day.isValid())
            numbers.push_back(day.toJulianDay());
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());

    runs.clear();
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t end = i;
        while (end + 1 < numbers.size() && numbers[end + 1] == numbers[end] + 1)
            ++end;
        runs.emplace_back(QDate::fromJulianDay(numbers[i]), QDate::fromJulianDay(numbers[end]));
        i = end + 1;
    }
    if (runs.empty())
        m_runs.erase(target);
}

void PublishedDays::forget(const QString &target)
{
    m_runs.erase(target);
}

} // namespace vellmora
