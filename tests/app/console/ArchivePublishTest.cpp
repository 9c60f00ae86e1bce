// Thirty years of a history, split year by year into the history file and
// its archive as a user archiving every new year would, give the same report
// and reach Debian's influxd with the same figures as the same years in one
// file; and archiving a history that was published sends nothing again and
// deletes nothing.
#include "ConsoleProgram.h"
#include "HistoryArchive.h"
#include "InfluxDbServer.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <QDate>
#include <cmath>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vellmora;

namespace {

class ArchivePublishTest : public ::testing::Test
{
protected:
    ArchivePublishTest()
    {
        for (const QString &name : {u"one"_s, u"split"_s}) {
            // One shard for all the years: influxd's default of a shard a
            // week would spend a minute making 1,500 of them.
            m_influx.query({}, u"CREATE DATABASE %1 WITH SHARD DURATION 3000w"_s.arg(name));
            m_dir.write(
                name + u"/config.ini"_s,
                (test::mainSection(u"http://127.0.0.1:9/"_s, u"30"_s, {},
                                   m_dir.file(name + u"/history.csv"_s)) +
                 u"[INFLUX]\r\nURL=http://127.0.0.1:%1\r\nDatabase=%2\r\n"_s.arg(m_influx.port())
                     .arg(name))
                    .toUtf8());
        }
    }

    test::Finished run(const QString &name, const QStringList &arguments) const
    {
        return test::runProgram(
            QStringLiteral(VELLMORA_EXECUTABLE),
            arguments + QStringList{u"--config"_s, m_dir.file(name + u"/config.ini"_s)}, {});
    }

    QByteArray points(const QString &database) const
    {
        return m_influx.query(database, u"SELECT * FROM gas"_s);
    }

    test::TempDir m_dir;
    test::InfluxDbServer m_influx;
};

// One line a day of a year, more gas in winter, going on from value.
QStringList year(int number, double &value)
{
    QStringList lines;
    for (QDate day(number, 1, 1); day.year() == number; day = day.addDays(1)) {
        value += 1.2 + 6.0 * std::max(0.0, std::cos(day.dayOfYear() / 58.0));
        lines << day.toString(Qt::ISODate) + u';' + QString::number(value, 'f', 2);
    }
    return lines;
}

TEST_F(ArchivePublishTest, ThirtyYearsArchivedYearByYearReportAndPublishTheSameFigures)
{
    const QDate yesterday = QDate::currentDate().addDays(-1);
    const QString split = m_dir.file(u"split/history.csv"_s);
    QStringList all{u"Date;Value"_s};
    m_dir.write(u"split/history.csv"_s, test::crlfLines(all));
    double value = 1000;
    for (int number = yesterday.year() - 29; number <= yesterday.year(); ++number) {
        QStringList days = year(number, value);
        while (!days.isEmpty() && days.last().left(10) > yesterday.toString(Qt::ISODate))
            days.removeLast();
        all << days;
        m_dir.write(u"split/history.csv"_s,
                    m_dir.read(u"split/history.csv"_s) + test::crlfLines(days));
        if (number < yesterday.year())
            HistoryArchive(split).archive(QDate(number + 1, 1, 10), 30);
    }
    m_dir.write(u"one/history.csv"_s, test::crlfLines(all));
    ASSERT_TRUE(m_dir.read(u"split/history.archive.csv"_s).size() > 0);

    const test::Finished report = run(u"one"_s, {u"--report"_s, u"--by"_s, u"year"_s});
    EXPECT_EQ(report.out.count('\n'), 31);
    EXPECT_EQ(run(u"split"_s, {u"--report"_s, u"--by"_s, u"year"_s}).out, report.out);

    for (const QString &name : {u"one"_s, u"split"_s}) {
        const test::Finished published = run(name, {u"--publish"_s});
        EXPECT_EQ(published.exitCode, 0) << published.err.data();
    }
    const QByteArray one = points(u"one"_s);
    EXPECT_TRUE(one.contains(yesterday.addYears(-29).toString(u"yyyy"_s).toUtf8() + "-01-02T"))
        << one.left(300).data();
    EXPECT_EQ(points(u"split"_s), QByteArray(one).replace("\"one\"", "\"split\""));

    // The one file archived now: nothing to send again, nothing deleted.
    const test::Finished archived = run(u"one"_s, {u"--archive"_s});
    EXPECT_EQ(archived.exitCode, 0) << archived.err.data();
    EXPECT_TRUE(archived.out.startsWith("Moved ")) << archived.out.data();
    const test::Finished again = run(u"one"_s, {u"--publish"_s});
    EXPECT_EQ(again.exitCode, 0) << again.err.data();
    EXPECT_TRUE(again.out.contains("no new day to send")) << again.out.data();
    EXPECT_EQ(points(u"one"_s), one);
}

} // namespace
