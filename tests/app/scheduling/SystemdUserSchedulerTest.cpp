/*
 * Tries the systemd units against systemd itself, in three steps that need less and less of the
 * machine. The first test has systemd-analyze verify the generated files, the second sets, moves
 * and removes a timer in the real user manager, and the last uses a script in place of systemctl
 * to force a refusal. The latter two go through DailyCollection, which drives the scheduler it is
 * given. Tests skip themselves where the tool or the manager is absent.
 */
#include "SystemdUserScheduler.h"

#include "DailyCollection.h"
#include "Exceptions.h"
#include "ExternalCommand.h"
#include "QtPrinters.h"
#include "SystemdUnits.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vellmora;

namespace {

// An executable file at path, for systemd-analyze to find.
void makeProgram(const QString &path)
{
    // The file must be closed before it is used as a program, and it needs the execute bit, or
    // systemd-analyze would report that ExecStart cannot be run.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

// systemd reads the units as they are meant, however odd the program's path:
// systemd-analyze checks that ExecStart names the program that is there.
TEST(SystemdUnits, verifyForPathsWithBlanksLettersAndSpecifiers)
{
    if (QStandardPaths::findExecutable(u"systemd-analyze"_s).isEmpty())
        GTEST_SKIP() << "no systemd-analyze here";
    // The second name packs in characters with a meaning in unit files: % for specifiers, $ for
    // variables, and ; and # for comments.
    for (const QString &folderName : {u"Gas Zähler"_s, u"100% $HOME;#*"_s}) {
        const test::TempDir dir;
        const QString folder = dir.file(folderName);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString program = folder + u"/Vellmora"_s;
        makeProgram(program);
        const ScheduledJob job =
            ScheduledJob::collect(program, {}, QTime(7, 0), {{u"LANG"_s, u"de_DE.UTF-8"_s}});
        const QString name = systemdUnits::unitName(job.id);
        // Both files carry one name because a timer without a Unit= line starts the service of the
        // same name.
        dir.write(name + u".service"_s, systemdUnits::service(job).toUtf8());
        dir.write(name + u".timer"_s, systemdUnits::timer(job).toUtf8());

        const CommandResult verified = runCommand(
            u"systemd-analyze"_s, {u"verify"_s, u"--man=no"_s, dir.file(name + u".service"_s),
                                   dir.file(name + u".timer"_s)});
        EXPECT_EQ(verified.exitCode, 0)
            << folderName.toStdString() << ": " << verified.errors.toStdString();
    }
}

// Only where this session has a systemd user manager; a container has none.
TEST(SystemdUserScheduler, setsMovesAndRemovesTheTimer)
{
    if (!SystemdUserScheduler::available())
        GTEST_SKIP() << "no systemd user manager in this session (XDG_RUNTIME_DIR/systemd/private)";
    const test::TempDir dir;
    const QString program = dir.file(u"Vellmora"_s);
    makeProgram(program);
    // This is the session's real unit folder, not one below the temporary folder, so switchOff()
    // at the end also cleans up.
    SystemdUserScheduler scheduler(SystemdUserScheduler::defaultUnitFolder());
    DailyCollection daily(scheduler, program);
    EXPECT_FALSE(daily.state().on);
    EXPECT_EQ(daily.switchOn(QTime(7, 0)).time, QTime(7, 0));
    // Switching on again while on moves the timer; no switchOff() is needed between.
    EXPECT_EQ(daily.switchOn(QTime(8, 15)).time, QTime(8, 15));
    daily.switchOff();
    EXPECT_FALSE(daily.state().on);
}

TEST(SystemdUserScheduler, refusalLeavesNoUnitBehind)
{
    const test::TempDir dir;
    // The script looks at its second argument: enable prints an error and fails, and any other
    // command ends with 0. So the refusal comes just at the step of enabling.
    const QString systemctl = dir.write(
        u"systemctl"_s,
        "#!/bin/sh\ncase \"$2\" in enable) echo 'Failed to enable unit' >&2; exit 1;; esac\n");
    QFile::setPermissions(systemctl, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString units = dir.file(u"units"_s);
    SystemdUserScheduler scheduler(units, systemctl);
    DailyCollection daily(scheduler, dir.file(u"Vellmora"_s));
    try {
        daily.switchOn(QTime(7, 0));
        FAIL() << "no failure";
    } catch (const EScheduleError &error) {
        // What systemctl printed must reach the user within the message of the error.
        EXPECT_TRUE(error.message().contains(u"Failed to enable unit"_s))
            << error.message().toStdString();
    }
    // The failed switchOn() has to take back its files, or the folder would hold units for a job
    // that is not on.
    EXPECT_TRUE(QDir(units).entryList(QDir::Files).isEmpty());
}
