#include "CrontabScheduler.h"

#include "CrontabTable.h"
#include "DailyCollection.h"
#include "Exceptions.h"
#include "ExternalCommand.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vellmora;

namespace {

// The user's crontab as the test found it, put back however the test ends.
class CrontabGuard
{
public:
    CrontabGuard()
    {
        const CommandResult listed = runCommand(u"crontab"_s, {u"-l"_s});
        m_had = listed.exitCode == 0;
        m_table = listed.output;
    }
    ~CrontabGuard()
    {
        if (m_had)
            runCommand(u"crontab"_s, {u"-"_s}, m_table);
        else
            runCommand(u"crontab"_s, {u"-r"_s});
    }
    CrontabGuard(const CrontabGuard &) = delete;
    CrontabGuard &operator=(const CrontabGuard &) = delete;

private:
    bool m_had = false;
    QByteArray m_table;
};

QByteArray listed()
{
    return runCommand(u"crontab"_s, {u"-l"_s}).output;
}

} // namespace

// Debian's real crontab command edits the user's table; no cron daemon is
// needed for that.
TEST(CrontabScheduler, setsMovesAndRemovesItsLineAndKeepsTheUsersOwn)
{
    if (!CrontabScheduler::available())
        GTEST_SKIP() << "no crontab command here (Debian's package cron)";
    const CrontabGuard guard;
    const QByteArray users = "MAILTO=\"\"\n# the user's own\n17 3 * * * /bin/true\n";
    ASSERT_EQ(runCommand(u"crontab"_s, {u"-"_s}, users).exitCode, 0);

    const test::TempDir folder;
    CrontabScheduler scheduler;
    DailyCollection daily(scheduler, folder.file(u"Gas Zähler/it's 100%/Vellmora"_s));
    EXPECT_FALSE(daily.state().on);

    ScheduleState state = daily.switchOn(QTime(7, 30));
    EXPECT_TRUE(state.on);
    EXPECT_EQ(state.time, QTime(7, 30));
    EXPECT_TRUE(listed().startsWith(users)) << listed().toStdString();
    EXPECT_TRUE(
        QString::fromLocal8Bit(listed()).contains(crontabTable::line(daily.job(QTime(7, 30)))));

    state = daily.switchOn(QTime(21, 5));
    EXPECT_EQ(state.time, QTime(21, 5));
    EXPECT_EQ(listed().count("Vellmora daily collection"), 1);

    daily.switchOff();
    EXPECT_FALSE(daily.state().on);
    EXPECT_EQ(listed(), users);
    daily.switchOff(); // nothing to remove
    EXPECT_EQ(listed(), users);
}

TEST(CrontabScheduler, removingTheOnlyLineLeavesNoCrontab)
{
    if (!CrontabScheduler::available())
        GTEST_SKIP() << "no crontab command here (Debian's package cron)";
    const CrontabGuard guard;
    runCommand(u"crontab"_s, {u"-r"_s});

    const test::TempDir folder;
    CrontabScheduler scheduler;
    DailyCollection daily(scheduler, folder.file(u"Vellmora"_s));
    daily.switchOn(QTime(7, 0));
    daily.switchOff();
    const CommandResult after = runCommand(u"crontab"_s, {u"-l"_s});
    EXPECT_NE(after.exitCode, 0);
    EXPECT_TRUE(after.errors.startsWith("no crontab for")) << after.errors.toStdString();
}

TEST(CrontabScheduler, refusalIsAnErrorWithTheToolsOwnWords)
{
    const test::TempDir folder;
    const QString fake = folder.write(
        u"crontab"_s, "#!/bin/sh\necho 'crontab: your account is not allowed' >&2\nexit 1\n");
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    CrontabScheduler scheduler(fake);
    DailyCollection daily(scheduler, folder.file(u"Vellmora"_s));
    try {
        daily.switchOn(QTime(7, 0));
        FAIL() << "no failure";
    } catch (const EScheduleError &error) {
        EXPECT_TRUE(error.message().contains(u"your account is not allowed"_s))
            << error.message().toStdString();
    }
}
