/*
 * Builds the description of the daily job that the schedulers turn into their own formats, and
 * holds the checks and conversions they share. collect makes both paths absolute and derives the
 * id from the program's folder. folderId must keep giving the same result for a folder, or jobs
 * already set up can no longer be found.
 */
#include "ScheduledJob.h"

#include "Exceptions.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

ScheduledJob ScheduledJob::collect(const QString &program, const QString &configFile, QTime time,
                                   const QList<QPair<QString, QString>> &environment)
{
    ScheduledJob job;
    job.program = QFileInfo(program).absoluteFilePath();
    job.arguments = {u"--collect"_s};
    // Made absolute because the scheduler starts the job in a working directory of its own. The
    // path is a separate argument, so spaces in it need no care here.
    if (!configFile.isEmpty())
        job.arguments << u"--config"_s << QFileInfo(configFile).absoluteFilePath();
    // Drops seconds, as the schedulers store hours and minutes: 07:30:45 becomes 07:30. An invalid
    // time stays invalid.
    job.time = QTime(time.hour(), time.minute());
    job.environment = environment;
    job.id = folderId(QFileInfo(job.program).absolutePath());
    return job;
}

QList<QPair<QString, QString>> ScheduledJob::localeEnvironment()
{
    QList<QPair<QString, QString>> variables;
#ifndef Q_OS_WIN // Windows programs take the user's locale from the session itself
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {u"LANG"_s, u"LC_ALL"_s, u"LC_NUMERIC"_s}) {
        const QString value = environment.value(name);
        if (!value.isEmpty())
            variables.append({name, value});
    }
#endif
    return variables;
}

QString folderId(const QString &folder)
{
    // Cleaning drops a trailing separator and resolves "." and "..", so "/opt/app/" and
    // "/opt/./app" get one id. Symbolic links are not followed.
    QString normal = QDir::cleanPath(QDir::fromNativeSeparators(folder));
#ifdef Q_OS_WIN
    normal = normal.toLower();
#endif
    return QString::fromLatin1(
        QCryptographicHash::hash(normal.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
}

std::optional<QTime> parseTimeOfDay(QStringView text)
{
    const qsizetype colon = text.indexOf(u':');
    // Allows one or two digits before the colon and two after it: "7:05" has its colon at 1 and a
    // size of 4, while "7:5" and "07:005" fail.
    if (colon < 1 || colon > 2 || text.size() != colon + 3)
        return std::nullopt;
    int parts[2] = {0, 0};
    const QStringView digits[2] = {text.first(colon), text.sliced(colon + 1)};
    for (int i = 0; i < 2; ++i) {
        for (const QChar c : digits[i]) {
            // Takes ASCII digits alone, so signs, spaces, a second colon and digits of other
            // scripts are refused.
            if (c < u'0' || c > u'9')
                return std::nullopt;
            parts[i] = parts[i] * 10 + (c.unicode() - u'0');
        }
    }
    if (parts[0] > 23 || parts[1] > 59)
        return std::nullopt;
    return QTime(parts[0], parts[1]);
}

void refuseControlCharacters(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            throw EConvertError(u"'%1' holds a control character and cannot be scheduled"_s.arg(
                QString(text).replace(c, u'?')));
    }
}

} // namespace vellmora
