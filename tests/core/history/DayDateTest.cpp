/*
 * Checks that dayDate goes back a number of calendar days from the time of the clock it is given
 * and writes the date as year, month and day. Fixed times in a SettableClock keep the results
 * independent of the day the tests run; only the last test reads the real system time.
 */
#include "Clock.h"
#include "QtPrinters.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;

struct DayCase
{
    const char *name;
    QDateTime now;
    qint32 daysBack;
    QString date;
};

void PrintTo(const DayCase &c, std::ostream *out)
{
    *out << c.name;
}

class DayDates : public testing::TestWithParam<DayCase>
{};

TEST_P(DayDates, countsBackWholeCalendarDays)
{
    const SettableClock clock(GetParam().now);
    EXPECT_EQ(dayDate(clock, GetParam().daysBack), GetParam().date);
}

// Without a time zone argument the time is local time.
QDateTime at(int year, int month, int day, int hour, int minute, int second = 0, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms));
}

// The two times around midnight show that the hour has no influence on the date. 2100 is divisible
// by 100 but not by 400 and so has no 29 February. Going back 738000 days reaches year 6, which
// must be padded to four digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, DayDates,
    testing::Values(DayCase{"yesterday", at(2026, 12, 15, 12, 0), 1, u"2026-12-14"_s},
                    DayCase{"today", at(2026, 12, 15, 12, 0), 0, u"2026-12-15"_s},
                    DayCase{"justAfterMidnight", at(2026, 12, 15, 0, 0, 0, 1), 1, u"2026-12-14"_s},
                    DayCase{"justBeforeMidnight", at(2026, 12, 15, 23, 59, 59, 999), 1,
                            u"2026-12-14"_s},
                    DayCase{"acrossYear", at(2027, 1, 1, 8, 0), 1, u"2026-12-31"_s},
                    DayCase{"leapDay", at(2028, 3, 1, 8, 0), 1, u"2028-02-29"_s},
                    DayCase{"noLeapDay", at(2100, 3, 1, 8, 0), 1, u"2100-02-28"_s},
                    DayCase{"aYearBack", at(2026, 12, 15, 8, 0), 365, u"2025-12-15"_s},
                    DayCase{"zeroFilledYear", at(2026, 12, 15, 8, 0), 738'000, u"0006-05-19"_s}),
    [](const testing::TestParamInfo<DayCase> &param) { return param.param.name; });

// A day of 23 or 25 hours is one day all the same: going back 24 hours a day
// would land on the wrong date here.
TEST(DayDate, countsDaysWithADaylightSavingChangeAsWholeDays)
{
    const QTimeZone berlin("Europe/Berlin");
    if (!berlin.isValid())
        GTEST_SKIP() << "no time zone data (tzdata) on this machine";
    // Clocks go forward on 2026-03-29 and back on 2026-10-25.
    const SettableClock spring(QDateTime(QDate(2026, 3, 30), QTime(0, 30), berlin));
    // 24 hours before 00:30 on 30 March is 23:30 on 28 March, as the day between has 23 hours.
    EXPECT_EQ(dayDate(spring, 1), u"2026-03-29"_s);
    EXPECT_EQ(dayDate(spring, 2), u"2026-03-28"_s);
    const SettableClock autumn(QDateTime(QDate(2026, 10, 25), QTime(23, 30), berlin));
    // 24 hours before 23:30 on this 25-hour day is 00:30 on the same date.
    EXPECT_EQ(dayDate(autumn, 1), u"2026-10-24"_s);
}

TEST(DayDate, readsTheClockAnewForEachDay)
{
    SettableClock clock(at(2026, 12, 15, 23, 59, 59, 900));
    EXPECT_EQ(dayDate(clock, 2), u"2026-12-13"_s);
    // Midnight passes between the two calls, so a date remembered from the first would give 13
    // December again.
    clock.setNow(at(2026, 12, 16, 0, 0, 0, 100));
    EXPECT_EQ(dayDate(clock, 2), u"2026-12-14"_s);
}

TEST(DayDate, systemClockGivesTheLocalDate)
{
    const SystemClock clock;
    // Midnight can pass while the test runs, so the answer may fit the date taken before the call
    // or the one after it.
    const QDate before = QDate::currentDate();
    const QString date = dayDate(clock, 1);
    const QDate after = QDate::currentDate();
    EXPECT_TRUE(date == before.addDays(-1).toString(Qt::ISODate) ||
                date == after.addDays(-1).toString(Qt::ISODate))
        << date.toStdString();
}

} // namespace
} // namespace vellmora
