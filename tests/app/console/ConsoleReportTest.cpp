#include "ConsoleReport.h"

#include "FileHandle.h"
#include "QtPrinters.h"

#include <QByteArray>
#include <gtest/gtest.h>

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;

QByteArray contents(std::FILE *file)
{
    std::fflush(file);
    std::rewind(file);
    QByteArray bytes;
    char buffer[4096];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, static_cast<qsizetype>(count));
    return bytes;
}

// A run as ConsoleReport hears it: a loaded history line, two days, one of
// them not collected, and a value line.
void playRun(ConsoleReport &report)
{
    report.historyCleared();
    report.lineAppended(u"Date;Value"_s);
    report.dayStarted(1, 10, u"2026-12-06"_s);
    report.dayNotCollected(u"2026-12-06"_s, u"data file: HTTP 404; message log: HTTP 404"_s);
    report.dayStarted(10, 10, u"2026-12-15"_s);
    report.lineAppended(u"2026-12-15;4711.25"_s);
}

struct ReportCase
{
    const char *name;
    bool quiet;
    bool progress;
    QByteArray out;
    QByteArray err;
};

void PrintTo(const ReportCase &c, std::ostream *out)
{
    *out << c.name;
}

class ConsoleReportTest : public testing::TestWithParam<ReportCase>
{};

TEST_P(ConsoleReportTest, printsNewLinesAndDaysNotCollected)
{
    const FileHandle out(std::tmpfile());
    const FileHandle err(std::tmpfile());
    ASSERT_TRUE(out && err);
    {
        ConsoleReport report(out.get(), err.get(), GetParam().quiet, GetParam().progress);
        playRun(report);
    } // the progress line goes with the report

    EXPECT_EQ(contents(out.get()), GetParam().out);
    EXPECT_EQ(contents(err.get()), GetParam().err);
}

// What wipes a progress line of width characters.
QByteArray wipe(qsizetype width)
{
    return '\r' + QByteArray(width, ' ') + '\r';
}

const QByteArray kNotCollected =
    "Vellmora: 2026-12-06 not collected: data file: HTTP 404; message log: HTTP 404\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleReportTest,
    testing::Values(ReportCase{"pipe", false, false, "2026-12-15;4711.25\n", kNotCollected},
                    ReportCase{"quiet", true, true, "", ""},
                    // Each progress line covers the one before; it is wiped before any
                    // other line and at the end.
                    ReportCase{"terminal", false, true, "2026-12-15;4711.25\n",
                               "\rday 1 of 10: 2026-12-06" + wipe(23) + kNotCollected +
                                   "\rday 10 of 10: 2026-12-15" + wipe(24)}),
    [](const testing::TestParamInfo<ReportCase> &param) { return param.param.name; });

TEST(ConsoleReport, shorterProgressLineCoversTheLongerOneBefore)
{
    const FileHandle err(std::tmpfile());
    ASSERT_TRUE(err);
    {
        ConsoleReport report(stdout, err.get(), false, true);
        report.dayStarted(99, 100, u"2026-12-14"_s);
        report.dayStarted(1, 1, u"2026-12-15"_s);
    }
    EXPECT_EQ(contents(err.get()), "\rday 99 of 100: 2026-12-14"
                                   "\rday 1 of 1: 2026-12-15   " +
                                       wipe(25));
}

} // namespace
} // namespace vellmora
