/*
 * Keeps the daily job as a service and a timer unit file in the user's unit folder and has
 * systemctl --user act on them. systemdUnits supplies the names and texts, and the job's time is
 * read back from the timer file itself. set works as a transaction: it remembers the old files,
 * writes the new ones, then reloads, enables and restarts, and a failure on the way sets off the
 * steps that take this back. The manager reads unit files on a reload, so each change to them is
 * followed by one.
 */
#include "SystemdUserScheduler.h"

#include "AtomicReplace.h"
#include "Exceptions.h"
#include "ExternalCommand.h"
#include "Files.h"
#include "SystemdUnits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <optional>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// Nothing means that the file could not be opened, which differs from the empty bytes of an empty
// file: state then reports no job, and set has no earlier content to put back.
std::optional<QByteArray> contentOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // The replace function answers 0 on success and otherwise a system error code, which goes into
    // the message.
    if (const int code = platform::replaceFileAtomically(path, bytes); code != 0)
        throw EScheduleError(
            u"Cannot write \"%1\": %2"_s.arg(path, platform::systemErrorText(code)));
}

// Puts a file back as it was before a failed change: its old bytes, or none.
void restore(const QString &path, const std::optional<QByteArray> &old)
{
    if (old)
        platform::replaceFileAtomically(path, *old);
    else
        QFile::remove(path);
}

} // namespace

SystemdUserScheduler::SystemdUserScheduler(QString unitFolder, QString systemctl)
    : m_unitFolder(std::move(unitFolder)), m_systemctl(std::move(systemctl))
{}

bool SystemdUserScheduler::available()
{
    // Looks for the socket that the user manager keeps in the session's runtime folder, which
    // needs no systemctl call. Without XDG_RUNTIME_DIR there is no manager to reach.
    const QString runtime = QProcessEnvironment::systemEnvironment().value(u"XDG_RUNTIME_DIR"_s);
    return !runtime.isEmpty() && QFileInfo::exists(runtime + u"/systemd/private"_s);
}

QString SystemdUserScheduler::defaultUnitFolder()
{
    QString config = QProcessEnvironment::systemEnvironment().value(u"XDG_CONFIG_HOME"_s);
    if (config.isEmpty())
        config = QDir::homePath() + u"/.config"_s;
    return config + u"/systemd/user"_s;
}

QString SystemdUserScheduler::unitPath(const QString &id, QStringView suffix) const
{
    return m_unitFolder + u'/' + systemdUnits::unitName(id) + suffix.toString();
}

void SystemdUserScheduler::systemctl(const QStringList &arguments) const
{
    const CommandResult result = runCommand(m_systemctl, QStringList{u"--user"_s} + arguments);
    if (result.exitCode != 0)
        throw EScheduleError(failureText(u"systemctl --user "_s + arguments.join(u' '), result));
}

ScheduleState SystemdUserScheduler::state(const QString &id) const
{
    ScheduleState state;
    state.kind = u"your systemd user manager"_s;
    const QString timerPath = unitPath(id, u".timer");
    state.where = u"the systemd user timer "_s + timerPath;
    const std::optional<QByteArray> timer = contentOf(timerPath);
    if (!timer)
        return state;
    const std::optional<QTime> time = systemdUnits::timerTime(QString::fromUtf8(*timer));
    // Goes through runCommand and not systemctl(), since is-enabled answers a disabled timer with
    // a non-zero exit code, which is an ordinary state here and no error.
    const CommandResult enabled = runCommand(
        m_systemctl, {u"--user"_s, u"is-enabled"_s, systemdUnits::unitName(id) + u".timer"_s});
    // The word is compared as well because is-enabled also exits with 0 for some other states,
    // such as "static". A timer whose text timerTime cannot read counts as off, too.
    state.on = time && enabled.exitCode == 0 && enabled.output.trimmed() == "enabled";
    if (state.on)
        state.time = *time;
    return state;
}

void SystemdUserScheduler::set(const ScheduledJob &job)
{
    const QString service = unitPath(job.id, u".service");
    const QString timer = unitPath(job.id, u".timer");
    const QString timerUnit = systemdUnits::unitName(job.id) + u".timer"_s;
    // Made before anything is written, so that a path that cannot be a unit
    // leaves no trace.
    const QByteArray serviceText = systemdUnits::service(job).toUtf8();
    const QByteArray timerText = systemdUnits::timer(job).toUtf8();
    if (!QDir().mkpath(m_unitFolder))
        throw EScheduleError(u"Cannot create the folder \"%1\""_s.arg(m_unitFolder));

    // Read before the first write, as the catch block depends on them.
    const std::optional<QByteArray> oldService = contentOf(service);
    const std::optional<QByteArray> oldTimer = contentOf(timer);
    try {
        writeFile(service, serviceText);
        writeFile(timer, timerText);
        // The manager has to read the new files before it can enable and start the timer with its
        // new time.
        systemctl({u"daemon-reload"_s});
        systemctl({u"enable"_s, timerUnit});
        // A timer that ran already takes its new time only when restarted.
        systemctl({u"restart"_s, timerUnit});
    } catch (...) {
        // Without an earlier timer, the one just enabled must go, and this has to come before
        // restore deletes its file. An earlier timer is not disabled, since the job was there
        // before this call.
        if (!oldTimer)
            runCommand(m_systemctl, {u"--user"_s, u"disable"_s, u"--now"_s, timerUnit});
        restore(service, oldService);
        restore(timer, oldTimer);
        // A non-zero exit code is ignored here, so that the caller gets the error that made the
        // change fail and not one from the cleanup.
        runCommand(m_systemctl, {u"--user"_s, u"daemon-reload"_s});
        throw;
    }
}

void SystemdUserScheduler::remove(const QString &id)
{
    const QString timer = unitPath(id, u".timer");
    if (!QFileInfo::exists(timer) && !QFileInfo::exists(unitPath(id, u".service")))
        return;
    // Comes before the files are deleted: systemctl needs the unit to remove the links that
    // enabled it, and --now also stops the running timer. If it fails, both files stay.
    systemctl({u"disable"_s, u"--now"_s, systemdUnits::unitName(id) + u".timer"_s});
    for (const QString &path : {timer, unitPath(id, u".service")}) {
        if (QFileInfo::exists(path) && !QFile::remove(path))
            throw EScheduleError(u"Cannot remove \"%1\""_s.arg(path));
    }
    // Makes the manager forget the units whose files are gone.
    systemctl({u"daemon-reload"_s});
}

} // namespace vellmora
