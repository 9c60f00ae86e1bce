#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTime>
#include <optional>

namespace vellmora {

// What the daily job runs and when: the program with its arguments, the time
// of day, and the locale variables of the session that set it up, so that a
// job started without them writes the same numbers into the history as the
// window does. id tells this copy of the program from another one in another
// folder: every name the job gets at a scheduler carries it.
struct ScheduledJob
{
    QString program; // absolute path
    QStringList arguments;
    QTime time; // of every day, local time, whole minutes
    QList<QPair<QString, QString>> environment;
    QString id; // short hash of the program's folder

    // The job that runs `program --collect` (with `--config configFile` when
    // one is given) at time, with the locale variables of environment
    // ("LANG", "LC_ALL", "LC_NUMERIC" where set).
    static ScheduledJob collect(const QString &program, const QString &configFile, QTime time,
                                const QList<QPair<QString, QString>> &environment);

    // The locale variables of this process that decide how it prints numbers.
    static QList<QPair<QString, QString>> localeEnvironment();
};

// Eight hex digits of a hash of folder, the same for the same folder however
// it is written (a trailing separator; on Windows letter case and slashes).
QString folderId(const QString &folder);

// Raises EConvertError when text holds a control character: a line break
// would end the line of a unit file or a crontab, and no quoting helps.
void refuseControlCharacters(const QString &text);

// "7:00" or "07:00" up to "23:59"; nothing for anything else.
std::optional<QTime> parseTimeOfDay(QStringView text);

} // namespace vellmora
