/*
 * Holds the point text each database took, by target and day, and moves it between memory and a
 * text file. read() parses the file line by line into m_days, add() and remove() change memory
 * only, and write() puts the whole map back. Because write() replaces the entire file, a read,
 * change and write belong under one lock, as publishInflux() does with HistoryLock; otherwise a
 * second publishing's days would be lost.
 */
#include "PublishedDays.h"

#include "AtomicReplace.h"
#include "Exceptions.h"
#include "Files.h"
#include "MeterReadings.h"
#include "PublishingSettings.h"

#include <QFile>
#include <QUrl>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// The length of yyyy-MM-dd: the blank stands at this index and the point begins one after it.
constexpr qsizetype kDateLength = 10;

QDate dateOf(QByteArrayView text)
{
    return ParseIsoDate(QString::fromLatin1(text));
}

} // namespace

QString PublishedDays::pathFor(const QString &historyFile)
{
    return historyFile + ".published"_L1;
}

// The result is both the key in m_days and the header in the file, so building it differently
// makes every recorded day look unsent. Without the user info, a changed login in the URL keeps
// the same record.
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
    const QByteArray text = file.readAll();
    // Stays in force until the next header. Day lines ahead of any header are dropped; the older
    // ranges carry their own target.
    QString target;
    for (qsizetype begin = 0; begin < text.size();) {
        qsizetype end = text.indexOf('\n', begin);
        // A last line without a newline runs to the end of the text.
        if (end < 0)
            end = text.size();
        const QByteArrayView line = QByteArrayView(text).sliced(begin, end - begin).trimmed();
        begin = end + 1;
        if (line.startsWith('[') && line.endsWith(']')) {
            target = QString::fromUtf8(line.sliced(1, line.size() - 2));
            continue;
        }
        // Ten characters of date, the blank and at least one of the point make 12.
        if (line.size() < kDateLength + 2 || line[kDateLength] != ' ')
            continue;
        const QDate day = dateOf(line.first(kDateLength));
        if (!day.isValid())
            continue;
        const QByteArrayView rest = line.sliced(kDateLength + 1);
        // An earlier version's "first last target".
        if (const QDate last = rest.size() > kDateLength + 1 && rest[kDateLength] == ' '
                                   ? dateOf(rest.first(kDateLength))
                                   : QDate();
            last.isValid()) {
            const QString oldTarget = QString::fromUtf8(rest.sliced(kDateLength + 1)).trimmed();
            if (oldTarget.isEmpty() || last < day)
                continue;
            // Both ends count: "2026-03-01 2026-03-03 name" adds three days, each with an empty
            // point.
            for (QDate d = day; d <= last; d = d.addDays(1))
                record.add(oldTarget, d, {});
            continue;
        }
        if (!target.isEmpty())
            record.add(target, day, rest.toByteArray());
    }
    return record;
}

void PublishedDays::write(const QString &path) const
{
    // read() skips this line, as its character at index 10 is a letter, not the blank after a
    // date.
    QByteArray text =
        "# What each database has got: Vellmora sends it only what is new or changed.\n";
    for (const auto &[target, days] : m_days) {
        text += '[' + target.toUtf8() + "]\n";
        for (const auto &[day, point] : days) {
            text += day.toString(Qt::ISODate).toLatin1();
            text += ' ';
            text += point;
            text += '\n';
        }
    }
    if (const int code = platform::replaceFileAtomically(path, text); code != 0)
        throw EInOutError(
            u"Cannot create file \"%1\". %2"_s.arg(path, platform::systemErrorText(code)), code);
}

std::optional<QByteArray> PublishedDays::sent(const QString &target, QDate day) const
{
    const auto found = m_days.find(target);
    if (found == m_days.end())
        return std::nullopt;
    const auto point = found->second.find(day);
    if (point == found->second.end())
        return std::nullopt;
    return point->second;
}

// For a known target the reference leads into m_days: removing its last day or forgetting it
// leaves the reference dangling.
const std::map<QDate, QByteArray> &PublishedDays::days(const QString &target) const
{
    static const std::map<QDate, QByteArray> none;
    const auto found = m_days.find(target);
    return found == m_days.end() ? none : found->second;
}

void PublishedDays::add(const QString &target, QDate day, const QByteArray &point)
{
    if (day.isValid())
        m_days[target][day] = point;
}

void PublishedDays::remove(const QString &target, QDate day)
{
    const auto found = m_days.find(target);
    if (found == m_days.end())
        return;
    found->second.erase(day);
    // An emptied target goes too, so that write() leaves no bare header and the record equals one
    // that never held it.
    if (found->second.empty())
        m_days.erase(found);
}

void PublishedDays::forget(const QString &target)
{
    m_days.erase(target);
}

} // namespace vellmora
