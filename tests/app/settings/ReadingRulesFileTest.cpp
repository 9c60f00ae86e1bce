/*
 * Checks how the MaxPerDay key of the READINGS section becomes a rule, and that this rule then
 * decides which meter readings a history series keeps. Each table case writes a small settings
 * file and reads it through IniFile; it expects either a value, no value, or an EConvertError that
 * names the file, the section, the key and the bad text. The last test runs the same history
 * through two settings files to show the effect.
 */
#include "ReadingRulesFile.h"

#include "Exceptions.h"
#include "HistorySeries.h"
#include "IniFile.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <QDir>
#include <gtest/gtest.h>
#include <string>

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;

// A filled failure selects the exception path in the test, and maxPerDay is then not looked at.
struct RuleCase
{
    std::string name;
    QByteArray file;
    std::optional<double> maxPerDay; // none: the default
    QString failure;                 // what follows "section [READINGS], key MaxPerDay: "

    friend void PrintTo(const RuleCase &c, std::ostream *out) { *out << c.name; }
};

class ReadingRulesRead : public testing::TestWithParam<RuleCase>
{};

TEST_P(ReadingRulesRead, takeMaxPerDayOrTheDefault)
{
    const RuleCase &c = GetParam();
    const test::TempDir dir;
    dir.write(u"config.ini"_s, c.file);
    const IniFile ini(dir.file(u"config.ini"_s));
    if (c.failure.isEmpty()) {
        // Compares optionals, so a missing key and a key set to 0 are different results: the first
        // holds nothing, the second holds 0.0.
        EXPECT_EQ(readReadingRules(ini).maxPerDay, c.maxPerDay);
        return;
    }
    try {
        readReadingRules(ini);
        // Reached only when nothing was thrown; FAIL also returns from the test body.
        FAIL() << "no EConvertError";
    } catch (const EConvertError &error) {
        // Only a part of the message is compared, because it names the file as well; the path is
        // checked separately, in the platform's own separators.
        EXPECT_TRUE(error.message().contains(u"section [READINGS], key MaxPerDay: "_s + c.failure))
            << qPrintable(error.message());
        EXPECT_TRUE(error.message().contains(QDir::toNativeSeparators(ini.path())));
    }
}

// A key without a value counts as missing, not as an error. The comma is the decimal sign, so 12,5
// gives 12.5. Text after the number makes the whole value invalid: 40 m3 is refused and not read
// as 40.
const RuleCase kRuleCases[] = {
    {"noSection", "[MAIN]\r\nCountLogfiles=30\r\n", std::nullopt, {}},
    {"emptyKey", "[READINGS]\r\nMaxPerDay=\r\n", std::nullopt, {}},
    {"wholeNumber", "[READINGS]\r\nMaxPerDay=40\r\n", 40.0, {}},
    {"decimalComma", "[readings]\r\nmaxperday = 12,5\r\n", 12.5, {}},
    {"offWithZero", "[READINGS]\r\nMaxPerDay=0\r\n", 0.0, {}},
    {"negative", "[READINGS]\r\nMaxPerDay=-3\r\n", std::nullopt,
     u"'-3' is not a number of m\u00B3 per day such as 40, or 0 for no check"_s},
    {"withAUnit", "[READINGS]\r\nMaxPerDay=40 m3\r\n", std::nullopt,
     u"'40 m3' is not a number of m\u00B3 per day such as 40, or 0 for no check"_s},
};

INSTANTIATE_TEST_SUITE_P(Files, ReadingRulesRead, testing::ValuesIn(kRuleCases),
                         [](const testing::TestParamInfo<RuleCase> &param) {
                             return param.param.name;
                         });

// The same settings file's rule decides what the series counts.
TEST(HistorySeries, countsWithTheSettingsFilesRule)
{
    const test::TempDir dir;
    // The steps are 2 from the first day to the second and 58 from the second to the third. With a
    // limit of 10 the last reading is left out and two remain; with 0 there is no check and all
    // three count.
    dir.write(u"history.csv"_s, "Date;Value\r\n2024-01-01;100,00\r\n2024-01-02;102,00\r\n"
                                "2024-01-03;160,00\r\n");
    dir.write(u"held.ini"_s, "[READINGS]\r\nMaxPerDay=10\r\n");
    dir.write(u"free.ini"_s, "[READINGS]\r\nMaxPerDay=0\r\n");
    EXPECT_EQ(ReadHistorySeries(IniFile(dir.file(u"held.ini"_s)), dir.file(u"history.csv"_s))
                  .readings()
                  .size(),
              2u);
    EXPECT_EQ(ReadHistorySeries(IniFile(dir.file(u"free.ini"_s)), dir.file(u"history.csv"_s))
                  .readings()
                  .size(),
              3u);
}

} // namespace
} // namespace vellmora
