/*
 * Takes a daily collection through its whole life in the Windows Task Scheduler: set, read back,
 * moved and deleted. DailyCollection makes the calls and returns a ScheduleState, which is checked
 * after the steps. As the scheduler is a real one, each test has to delete the tasks it has set.
 */
#include "WindowsTaskScheduler.h"

#include "DailyCollection.h"
#include "Exceptions.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <windows.h>

using namespace Qt::StringLiterals;
using namespace vellmora;

namespace {

// Wine's ntdll exports wine_get_version and that of Windows does not, so finding the function
// tells the two apart.
bool underWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

} // namespace

// The test user's real Task Scheduler. Wine keeps the registrations (it never
// runs them) but gives back no trigger: there the time reads as unknown.
TEST(WindowsTaskScheduler, registersReadsBackMovesAndDeletesTheTask)
{
    const test::TempDir dir;
    WindowsTaskScheduler scheduler;
    DailyCollection daily(scheduler, dir.file(u"Gas Zähler & Co\\Vellmora.exe"_s));
    daily.switchOff(); // a task left by an earlier, broken run
    EXPECT_FALSE(daily.state().on);

    const auto expectTime = [](const ScheduleState &state, QTime time) {
        EXPECT_TRUE(state.on);
        // An unknown time passes only under Wine. A valid time is compared there too, and on
        // Windows an invalid one fails.
        if (state.time.isValid() || !underWine()) {
            EXPECT_EQ(state.time, time);
        }
    };
    ScheduleState state = daily.switchOn(QTime(7, 0));
    expectTime(state, QTime(7, 0));
    EXPECT_TRUE(state.where.contains(u"Vellmora daily collection ("_s))
        << state.where.toStdString();

    state = daily.switchOn(QTime(22, 45));
    expectTime(state, QTime(22, 45));
    expectTime(daily.state(), QTime(22, 45));

    daily.switchOff();
    EXPECT_FALSE(daily.state().on);
    // Deleting a task that is not there must be no error; the first switchOff() of this test
    // relies on it.
    EXPECT_NO_THROW(daily.switchOff());
}

TEST(WindowsTaskScheduler, twoFoldersHaveTwoTasks)
{
    const test::TempDir dir;
    WindowsTaskScheduler scheduler;
    DailyCollection first(scheduler, dir.file(u"one\\Vellmora.exe"_s));
    DailyCollection second(scheduler, dir.file(u"two\\Vellmora.exe"_s));
    first.switchOn(QTime(6, 0));
    second.switchOn(QTime(8, 0));
    EXPECT_TRUE(first.state().on);
    // The second task must neither replace the first nor, further down, go away with it: the two
    // folders give two names.
    EXPECT_TRUE(second.state().on);
    first.switchOff();
    EXPECT_FALSE(first.state().on);
    EXPECT_TRUE(second.state().on);
    second.switchOff();
}
