#include "ConsoleProgram.h"
#include "LoopbackDevice.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <QDate>
#include <QDir>
#include <gtest/gtest.h>

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;

// Runs the real executable for --archive beside --report, copied alone into a
// folder with a history of nine years up to yesterday: full, or nearly.
class ArchiveMode : public testing::Test
{
protected:
    void SetUp() override
    {
        m_program = test::copyProgram(QStringLiteral(VELLMORA_EXECUTABLE), m_dir);
        ASSERT_FALSE(m_program.isEmpty());
        m_dir.write(u"config.ini"_s, test::mainSection(u"http://127.0.0.1:1/"_s, u"30"_s,
                                                       m_dir.path(), u"history.csv"_s)
                                         .toUtf8());
        QByteArray history = "Date;Value\r\n";
        const QDate yesterday = QDate::currentDate().addDays(-1);
        double value = 1000;
        for (QDate day(yesterday.year() - 8, 1, 1); day <= yesterday; day = day.addDays(1)) {
            value += day.month() < 4 || day.month() > 9 ? 5.5 : 0.75;
            history += day.toString(Qt::ISODate).toUtf8() + ';' +
                       QByteArray::number(value, 'f', 2) + "\r\n";
        }
        m_history = history;
        m_dir.write(u"history.csv"_s, history);
    }

    test::Finished run(const QStringList &arguments)
    {
        return test::runProgram(m_program, arguments, m_dir.path());
    }

    QByteArray absolute(const QString &name) const
    {
        return QDir::toNativeSeparators(QDir::cleanPath(m_dir.file(name))).toUtf8();
    }

    test::TempDir m_dir;
    QString m_program;
    QByteArray m_history;
};

TEST_F(ArchiveMode, movesTheOldYearsAndTheReportStaysTheSame)
{
    const int year = QDate::currentDate().year();
    const test::Finished before = run({u"--report"_s, u"--by"_s, u"year"_s});
    ASSERT_EQ(before.exitCode, 0) << before.err.toStdString();

    const test::Finished dryRun = run({u"--archive"_s, u"--dry-run"_s});
    EXPECT_EQ(dryRun.exitCode, 0) << dryRun.err.toStdString();
    const QDate first(year - 8, 1, 1);
    const qint64 lines = first.daysTo(QDate(year - 2, 1, 1));
    const QByteArray move = QByteArray::number(lines) + " lines of " +
                            QByteArray::number(year - 8) + " to " + QByteArray::number(year - 3) +
                            " from " + absolute(u"history.csv"_s) + " to " +
                            absolute(u"history.archive.csv"_s) + ".\n";
    EXPECT_EQ(dryRun.out, test::consoleText("Archiving moves " + move));
    EXPECT_EQ(m_dir.read(u"history.csv"_s), m_history);
    EXPECT_FALSE(QFileInfo::exists(m_dir.file(u"history.archive.csv"_s)));

    const test::Finished archived = run({u"--archive"_s});
    EXPECT_EQ(archived.exitCode, 0) << archived.err.toStdString();
    EXPECT_EQ(archived.out, test::consoleText("Moved " + move));
    EXPECT_TRUE(m_dir.read(u"history.csv"_s)
                    .startsWith("Date;Value\r\n" + QByteArray::number(year - 2) + "-01-01;"));

    const test::Finished after = run({u"--report"_s, u"--by"_s, u"year"_s});
    EXPECT_EQ(after.exitCode, 0);
    EXPECT_EQ(after.out, before.out);
    // The warning of a history about to be full, and no more after archiving.
    EXPECT_TRUE(before.err.startsWith("Vellmora: The history file ")) << before.err.toStdString();
    EXPECT_TRUE(before.err.contains("or run Vellmora --archive")) << before.err.toStdString();
    EXPECT_EQ(after.err, QByteArray());

    const test::Finished again = run({u"--archive"_s});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.out, test::consoleText("The history " + absolute(u"history.csv"_s) +
                                           " has no whole year to archive yet: the years from " +
                                           QByteArray::number(year - 2) +
                                           " on stay in it, the last two whole years and the "
                                           "days that a run looks back.\n"));
}

// A background run archives by itself only when the history has no room
// for the days to come, and says what it moved.
TEST_F(ArchiveMode, collectArchivesFirstWhenTheHistoryIsNearlyFull)
{
    const int year = QDate::currentDate().year();
    // A note that leaves room for 500 characters: some 25 days of lines.
    const qsizetype used = m_history.size() - m_history.count("\r\n");
    m_dir.write(u"history.csv"_s, QByteArray(m_history).insert(
                                      12, QByteArray(65'536 - 500 - used - 1, 'x') + "\r\n"));
    const test::Finished collected = run({u"--collect"_s});
    EXPECT_EQ(collected.exitCode, 0) << collected.err.toStdString();
    EXPECT_TRUE(collected.out.startsWith(test::consoleText(
        "Moved " + QByteArray::number(QDate(year - 8, 1, 1).daysTo(QDate(year - 2, 1, 1))) +
        " lines of " + QByteArray::number(year - 8) + " to " + QByteArray::number(year - 3) +
        " from " + absolute(u"history.csv"_s) + " to " + absolute(u"history.archive.csv"_s) +
        ".\n")))
        << collected.out.toStdString();
    EXPECT_TRUE(
        m_dir.read(u"history.csv"_s).contains("x\r\n" + QByteArray::number(year - 2) + "-01-01;"));

    // With room enough the next run leaves the history as it is.
    const QByteArray archived = m_dir.read(u"history.archive.csv"_s);
    const QByteArray kept = m_dir.read(u"history.csv"_s);
    const test::Finished next = run({u"--collect"_s, u"--quiet"_s});
    EXPECT_EQ(next.exitCode, 0);
    EXPECT_EQ(next.out, QByteArray());
    EXPECT_EQ(m_dir.read(u"history.archive.csv"_s), archived);
    EXPECT_EQ(m_dir.read(u"history.csv"_s), kept);
}

TEST_F(ArchiveMode, refusesAnArchiveOfAnotherHistory)
{
    const QByteArray other = "Date;Value\r\n2099-01-01;5.00\r\n";
    m_dir.write(u"history.archive.csv"_s, other);
    const test::Finished refused = run({u"--archive"_s});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.out.isEmpty());
    EXPECT_TRUE(refused.err.startsWith("Vellmora: The archive \"" +
                                       absolute(u"history.archive.csv"_s) +
                                       "\" holds days up to 2099-01-01"))
        << refused.err.toStdString();
    EXPECT_EQ(m_dir.read(u"history.csv"_s), m_history);
    EXPECT_EQ(m_dir.read(u"history.archive.csv"_s), other);
}

} // namespace
} // namespace vellmora
