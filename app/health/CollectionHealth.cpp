/*
 * Judges whether background collection and publishing work and whether the history file still has
 * room, and puts the verdict into words. read() gathers the status, the newest day and the
 * settings; the constructor derives from them which missing day is lost next, and setHistoryRoom()
 * adds the room. The predicates decide what is bad, cause() picks one reason, and text() and
 * trouble() build on both, the first for reading, the second for comparing. cause() and what calls
 * it need a status, which collectionBad() makes sure of.
 */
#include "CollectionHealth.h"

#include "Clock.h"
#include "HistoryFile.h"
#include "StrToInt.h"

#include <QFileInfo>
#include <QStringList>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// What a run says of a day it did not ask the device for, once the device
// could not be reached at all (see CollectionRun).
const QString kNotAskedAgain = u"device not asked again: "_s;

// "yyyy-mm-dd;...": the date is the line's first ten characters.
constexpr qsizetype kDateLength = 10;

QString dateText(QDate date)
{
    return date.toString(Qt::ISODate);
}

QString timeText(const QDateTime &time)
{
    return time.toString(u"yyyy-MM-dd HH:mm"_s);
}

// A failure's message ends a clause of ours; its own full stop would double.
QString clause(QString text)
{
    // Strips a whole run of trailing stops and spaces, so "timed out. ." becomes "timed out" and
    // "failed..." becomes "failed".
    while (text.endsWith(u'.') || text.endsWith(u' '))
        text.chop(1);
    return text;
}

QString sentence(const QString &text)
{
    return clause(text) + u'.';
}

} // namespace

// Sets m_reach only when a day before today is missing and can still be asked for. With today the
// 20th, dayCount 10 and newest day the 12th, oldest is the 10th, firstMissing the 13th, outOfReach
// the 24th and daysLeft 4. Once set, m_reach implies that m_newestDay holds a value, though
// perhaps an invalid date, and that daysLeft is at least 1.
CollectionHealth::CollectionHealth(std::optional<CollectionStatus> status,
                                   std::optional<QDate> newestDay, std::optional<qint32> dayCount,
                                   QString deviceUrl, QDate today)
    : m_status(std::move(status)), m_newestDay(newestDay), m_dayCount(dayCount),
      m_deviceUrl(std::move(deviceUrl)), m_today(today)
{
    if (!m_dayCount || *m_dayCount <= 0 || !m_newestDay)
        return;
    // A run walks from dayCount days back to yesterday.
    const QDate oldest = m_today.addDays(-qint64{*m_dayCount});
    QDate first = m_newestDay->isValid() ? m_newestDay->addDays(1) : oldest;
    // Days before oldest are beyond any run by now. With the newest day on the 5th in the example
    // above, the 6th to the 9th are lost and the count starts at the 10th, with 1 day left.
    if (first < oldest)
        first = oldest;
    if (first >= m_today)
        return;
    // A run on day T still asks for T minus dayCount: the day is lost the day after.
    const QDate outOfReach = first.addDays(qint64{*m_dayCount} + 1);
    m_reach = Reach{first, outOfReach, m_today.daysTo(outOfReach)};
}

CollectionHealth CollectionHealth::read(const QString &historyFile, const QString &countLogfiles,
                                        const QString &deviceUrl, const Clock &clock)
{
    std::optional<qint32> dayCount;
    try {
        // A setting that is no number leaves dayCount empty, so there is no reach and no urgency,
        // but the history's age is still judged.
        dayCount = StrToInt(countLogfiles);
    } catch (const std::exception &) {
        // A run fails on it too, and says so.
    }
    CollectionHealth health(CollectionStatus::read(CollectionStatus::pathFor(historyFile)),
                            newestDayOf(historyFile), dayCount, deviceUrl, clock.today());
    health.setHistoryRoom(HistoryRoom::read(historyFile));
    return health;
}

void CollectionHealth::setHistoryRoom(const std::optional<HistoryRoom> &room)
{
    m_roomWarning = room ? room->warning(m_today) : HistoryRoom::Warning::None;
    m_fullOn = room ? room->fullOn().value_or(QDate()) : QDate();
}

QString CollectionHealth::roomText() const
{
    if (!roomShort())
        return {};
    const QString what =
        m_fullOn <= m_today
            ? u"The history file is full: every run fails until its older years are archived."_s
            : u"The history file will be full on %1 at the pace of its lines: from then on every "
              "run fails until its older years are archived."_s.arg(dateText(m_fullOn));
    return what + u" Right-click the history pane and choose Archive older years\u2026, or run "
                  "Vellmora --archive, to move them into the archive file beside it, where the "
                  "chart, the report and publishing still count them."_s;
}

// Takes the maximum, so the order of the lines does not matter. It relies on an invalid QDate
// comparing less than a valid one, which lets the first date found replace the initial value.
std::optional<QDate> CollectionHealth::newestDayOf(const QString &historyFile)
{
    QDate newest;
    if (!QFileInfo::exists(historyFile))
        return newest;
    try {
        ReadHistoryLines(historyFile, [&newest](const QString &line) {
            // The size test comes first so that the character at index 10 exists; a line that is a
            // bare date is skipped.
            if (line.size() <= kDateLength || line[kDateLength] != u';')
                return;
            const QDate date = QDate::fromString(line.first(kDateLength), Qt::ISODate);
            if (date.isValid() && date > newest)
                newest = date;
        });
    } catch (const std::exception &) {
        // A failure halfway drops the date found so far, since a later line might hold a newer
        // one.
        return std::nullopt;
    }
    return newest;
}

// One day left gives Day, 2 to 7 give Week, and 8 or more, or no reach at all, give None.
CollectionHealth::Urgency CollectionHealth::urgency() const
{
    if (!m_reach || m_reach->daysLeft > kReachWarningDays)
        return Urgency::None;
    return m_reach->daysLeft <= 1 ? Urgency::Day : Urgency::Week;
}

// With today the 20th, a newest day of the 18th is still fresh and the 17th is stale. A history
// without a day is stale, but one that could not be read is not.
bool CollectionHealth::historyStale() const
{
    return m_newestDay && (!m_newestDay->isValid() || m_newestDay->daysTo(m_today) > kMaxAgeDays);
}

bool CollectionHealth::collectionBad() const
{
    // Before the first background run there is nothing to judge: a history
    // collected by hand is the user's own business.
    return m_status && (m_status->failedRuns >= kMaxFailuresInRow || historyStale() ||
                        urgency() != Urgency::None);
}

bool CollectionHealth::publishingBad() const
{
    return m_status && m_status->failedPublishings >= kMaxFailuresInRow;
}

// The order of the tests decides. A single failed run already counts here, although
// collectionBad() asks for two, because a stale history may be what made it bad. The silent device
// has to be tested before the general case, as its reason is not empty either.
CollectionHealth::Cause CollectionHealth::cause() const
{
    if (!m_status->collected() || m_status->failedRuns > 0)
        return Cause::RunFailed;
    if (m_dayCount && *m_dayCount <= 0)
        return Cause::NoDayLookedAt;
    if (m_status->notCollectedReason.startsWith(kNotAskedAgain))
        return Cause::DeviceSilent;
    if (!m_status->notCollectedReason.isEmpty())
        return Cause::NoFile;
    return Cause::NothingNew;
}

QString CollectionHealth::causeText() const
{
    switch (cause()) {
    case Cause::RunFailed:
        return u"the last run failed: "_s + clause(m_status->message);
    case Cause::NoDayLookedAt:
        return u"Download past # days is %1, so a run looks at no day"_s.arg(*m_dayCount);
    case Cause::DeviceSilent:
        // Cutting off the prefix relies on cause() having found it. One arg call fills both places
        // at once, so a "%2" within the URL is not taken for a placeholder.
        return u"the device at %1 does not answer (%2)"_s.arg(
            m_deviceUrl, m_status->notCollectedReason.sliced(kNotAskedAgain.size()));
    case Cause::NoFile:
        return u"the device at %1 has no file for %2 (%3)"_s.arg(
            m_deviceUrl, dateText(m_status->notCollectedDay), m_status->notCollectedReason);
    case Cause::NothingNew:
        break;
    }
    return u"the runs find no new day"_s;
}

QString CollectionHealth::advice() const
{
    switch (cause()) {
    case Cause::RunFailed:
        return u"Click Download datafiles and generate CSV in Vellmora's window to see what "
               "fails."_s;
    case Cause::NoDayLookedAt:
        return u"Set Download past # days in Vellmora."_s;
    case Cause::DeviceSilent:
        return u"Check that the device is on, and its address in Vellmora."_s;
    case Cause::NoFile:
    case Cause::NothingNew:
        break;
    }
    return u"Check the device's address in Vellmora."_s;
}

// Joins the sentences in a fixed order: what is wrong and why, what is about to be lost, what is
// lost, then the advice, publishing and room.
QString CollectionHealth::text() const
{
    QStringList sentences;
    if (collectionBad()) {
        if (m_status->failedRuns >= kMaxFailuresInRow) {
            const QString since = m_status->lastSuccess.isValid()
                                      ? u"the last run that collected was on %1"_s.arg(
                                            timeText(m_status->lastSuccess))
                                      : u"no run has collected yet"_s;
            sentences << sentence(
                u"Vellmora's collection failed %1 times in a row, the last time on %2: %3; %4"_s
                    .arg(QString::number(m_status->failedRuns), timeText(m_status->time),
                         clause(m_status->message), since));
        } else if (historyStale()) {
            sentences << sentence(
                (m_newestDay->isValid()
                     ? u"Vellmora has collected no day after %1"_s.arg(dateText(*m_newestDay))
                     : u"Vellmora has collected no day yet"_s) +
                u": "_s + causeText());
        } else {
            // Neither failures nor age made the collection bad, so urgency() did, and that means
            // m_reach is set. With dayCount 3, today the 20th and newest day the 18th, the 19th
            // has 3 days left although the history is not stale.
            sentences << sentence(u"Vellmora has not collected %1 yet: %2"_s.arg(
                dateText(m_reach->firstMissing), causeText()));
        }
        if (m_reach) {
            sentences << u"The day %1 falls out of reach on %2."_s.arg(
                dateText(m_reach->firstMissing), dateText(m_reach->outOfReach));
            // A gap between the newest day and firstMissing is what no run asks for any more. With
            // firstMissing the 10th, a newest day of the 8th names just the 9th, and one of the
            // 5th names the 6th to the 9th.
            if (m_newestDay->isValid() && m_newestDay->addDays(1) < m_reach->firstMissing) {
                const QDate lost = m_reach->firstMissing.addDays(-1);
                sentences << (lost == m_newestDay->addDays(1)
                                  ? u"The day %1 is out of reach already."_s.arg(dateText(lost))
                                  : u"The days from %1 to %2 are out of reach already."_s.arg(
                                        dateText(m_newestDay->addDays(1)), dateText(lost)));
            }
        }
        sentences << advice();
    }
    if (publishingBad()) {
        sentences << sentence(u"Publishing failed %1 times in a row: %2"_s.arg(
                         QString::number(m_status->failedPublishings),
                         clause(m_status->publishingMessage)))
                  << u"Check the targets under Publishing\u2026 in Vellmora."_s;
    }
    if (roomShort())
        sentences << roomText();
    return sentences.join(u' ');
}

// Must give the same string as long as the trouble is the same, so the number of failures is left
// out: the third failure with the same message reads like the second.
QString CollectionHealth::trouble() const
{
    QStringList parts;
    if (collectionBad()) {
        QString part = u"collection: "_s;
        switch (cause()) {
        case Cause::RunFailed:
            part += u"failed: "_s + m_status->message;
            break;
        case Cause::NoDayLookedAt:
            part += u"no day looked at"_s;
            break;
        case Cause::DeviceSilent:
        case Cause::NoFile:
            part += u"device: "_s + m_status->notCollectedReason;
            break;
        case Cause::NothingNew:
            part += u"nothing new"_s;
            break;
        }
        // The change from a week to a day alters the string, so it counts as a new trouble.
        if (urgency() == Urgency::Week)
            part += u"; a week left"_s;
        else if (urgency() == Urgency::Day)
            part += u"; a day left"_s;
        parts << part;
    }
    if (publishingBad())
        parts << u"publishing: "_s + m_status->publishingMessage;
    // Told a year, a month and a week ahead: once for each.
    switch (m_roomWarning) {
    case HistoryRoom::Warning::Year:
        parts << u"history room: a year left"_s;
        break;
    case HistoryRoom::Warning::Month:
        parts << u"history room: a month left"_s;
        break;
    case HistoryRoom::Warning::Week:
        parts << u"history room: a week left"_s;
        break;
    case HistoryRoom::Warning::None:
        break;
    }
    return parts.join(u" | "_s);
}

} // namespace vellmora
