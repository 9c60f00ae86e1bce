/*
 * Builds the record of a finished run, stores it as a small text file and reads it back. What
 * read() finds can go straight into following() as the previous run, empty when there is no usable
 * file, and the result is what write() stores for the run after. The counts of failures in a row
 * live in that file alone, so a record made without its predecessor starts them afresh. Key names
 * and time format are spelled out on both sides: a change in write() needs the same change in
 * read().
 */
#include "CollectionStatus.h"

#include "AtomicReplace.h"
#include "Exceptions.h"
#include "Files.h"

#include <QFile>
#include <QStringList>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// Without zone or fraction of a second: a time comes back as local time, cut to the whole second.
constexpr auto kTimeFormat = "yyyy-MM-ddTHH:mm:ss";
// A status file is a few lines; anything much larger is not ours.
constexpr qint64 kMaxSize = 64 * 1024;

// One line per key: a failure's message must not break the file's lines.
QString oneLine(QString text)
{
    // The pair goes first, so that a Windows line end becomes one space and not two.
    text.replace(u"\r\n"_s, u" "_s);
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    return text;
}

} // namespace

// Starts from a fresh record and copies over just what outlives a run, so notCollectedDay and
// notCollectedReason stay empty here. With failedRuns at 2, exit code 1 makes it 3 and keeps the
// old lastSuccess; exit code 0 or 3 sets it to 0 and lastSuccess to time.
CollectionStatus CollectionStatus::following(const std::optional<CollectionStatus> &previous,
                                             const QDateTime &time, int exitCode, int daysAdded,
                                             const QString &message)
{
    CollectionStatus status{time, exitCode, daysAdded, message};
    if (previous) {
        status.lastSuccess = previous->lastSuccess;
        status.failedRuns = previous->failedRuns;
        status.failedPublishings = previous->failedPublishings;
        status.publishingMessage = previous->publishingMessage;
        status.notified = previous->notified;
        status.notificationId = previous->notificationId;
    }
    if (!status.collected()) {
        // A run that failed published nothing: the publishings' count stands.
        ++status.failedRuns;
        return status;
    }
    status.lastSuccess = time;
    status.failedRuns = 0;
    // The history was saved, so the run counts as collected; only the row of failed publishings
    // grows.
    if (exitCode == kNotPublished) {
        ++status.failedPublishings;
        status.publishingMessage = message;
    } else {
        status.publishingSucceeded();
    }
    return status;
}

bool CollectionStatus::publishingSucceeded()
{
    // A message left over beside a count of 0 is cleared too, and counts as a change.
    if (failedPublishings == 0 && publishingMessage.isEmpty())
        return false;
    failedPublishings = 0;
    publishingMessage.clear();
    return true;
}

QString CollectionStatus::pathFor(const QString &historyFile)
{
    // Appended to the whole name, so "a.csv" and "a.txt" in one folder keep separate status files.
    return historyFile + u".last-run"_s;
}

void CollectionStatus::write(const QString &path) const
{
    // Free texts pass through oneLine(), as the rest of a broken message could be read as a key of
    // its own. Every key is written each time; an invalid date becomes an empty value and is read
    // back as invalid.
    const QString text = u"Time="_s + time.toString(QLatin1StringView(kTimeFormat)) +
                         u"\nExitCode="_s + QString::number(exitCode) + u"\nDaysAdded="_s +
                         QString::number(daysAdded) + u"\nMessage="_s + oneLine(message) +
                         u"\nLastSuccess="_s +
                         lastSuccess.toString(QLatin1StringView(kTimeFormat)) + u"\nFailedRuns="_s +
                         QString::number(failedRuns) + u"\nFailedPublishings="_s +
                         QString::number(failedPublishings) + u"\nPublishingMessage="_s +
                         oneLine(publishingMessage) + u"\nNotCollectedDay="_s +
                         notCollectedDay.toString(Qt::ISODate) + u"\nNotCollectedReason="_s +
                         oneLine(notCollectedReason) + u"\nNotified="_s + oneLine(notified) +
                         u"\nNotificationId="_s + QString::number(notificationId) + u'\n';
    if (const int code = platform::replaceFileAtomically(path, text.toUtf8()); code != 0)
        throw EInOutError(
            u"Cannot create file \"%1\". %2"_s.arg(path, platform::systemErrorText(code)), code);
}

// Unknown keys are passed over, and of a repeated key the last one counts. A number that does not
// parse discards the whole file, while a bad LastSuccess or NotCollectedDay just stays an invalid
// date.
std::optional<CollectionStatus> CollectionStatus::read(const QString &path)
{
    QFile file(path);
    // The size is checked before reading, so an oversized file is never loaded into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxSize)
        return std::nullopt;
    const QString text = QString::fromUtf8(file.readAll());

    CollectionStatus status;
    bool haveTime = false;
    bool haveCode = false;
    bool carried = false; // the keys that runs carry on, which older files lack
    for (const QString &line : text.split(u'\n')) {
        // The first "=" splits the line, so "Message=code=5" keeps "code=5" as its value. The
        // empty piece after the final line break has none and is skipped.
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        const QStringView key = QStringView(line).first(equals);
        const QString value = line.sliced(equals + 1);
        bool ok = true;
        if (key == u"Time") {
            status.time = QDateTime::fromString(value, QLatin1StringView(kTimeFormat));
            haveTime = status.time.isValid();
        } else if (key == u"ExitCode") {
            status.exitCode = value.toInt(&ok);
            haveCode = ok;
        } else if (key == u"DaysAdded") {
            status.daysAdded = value.toInt(&ok);
        } else if (key == u"Message") {
            status.message = value;
        } else if (key == u"LastSuccess") {
            status.lastSuccess = QDateTime::fromString(value, QLatin1StringView(kTimeFormat));
            // The key's presence counts, not its value: write() puts "LastSuccess=" even when no
            // run has collected yet.
            carried = true;
        } else if (key == u"FailedRuns") {
            status.failedRuns = value.toInt(&ok);
        } else if (key == u"FailedPublishings") {
            status.failedPublishings = value.toInt(&ok);
        } else if (key == u"PublishingMessage") {
            status.publishingMessage = value;
        } else if (key == u"NotCollectedDay") {
            status.notCollectedDay = QDate::fromString(value, Qt::ISODate);
        } else if (key == u"NotCollectedReason") {
            status.notCollectedReason = value;
        } else if (key == u"Notified") {
            status.notified = value;
        } else if (key == u"NotificationId") {
            status.notificationId = value.toUInt(&ok);
        }
        if (!ok)
            return std::nullopt;
    }
    if (!haveTime || !haveCode)
        return std::nullopt;
    // Derives the carried fields from this run alone: exit code 1 gives failedRuns 1, exit code 0
    // gives lastSuccess equal to time.
    if (!carried)
        return following(std::nullopt, status.time, status.exitCode, status.daysAdded,
                         status.message);
    return status;
}

QString CollectionStatus::description() const
{
    QString text = u"Last background collection: "_s + time.toString(u"yyyy-MM-dd HH:mm"_s);
    // Tests for exit code 0 alone, so a run that collected but did not publish shows its message
    // as well.
    if (!succeeded())
        return text + u", failed: "_s + message;
    if (daysAdded == 0)
        return text + u", no new day"_s;
    return text + u", "_s + QString::number(daysAdded) +
           (daysAdded == 1 ? u" day added"_s : u" days added"_s);
}

} // namespace vellmora
