/*
 * Checks how billing settings, the start of the billing year and the tariffs, are read from and
 * written to the settings file. One table holds files that must be read, with the settings
 * expected; a second holds broken ones, with the place and the problem that the error must name.
 * Most of the broken files come from one good tariff text in which withKey() or withoutKey()
 * changes a single line, so just one thing is wrong. The last tests write settings, compare the
 * file's bytes and read it again.
 */
#include "EnergySettingsFile.h"

#include "AppSettings.h"
#include "Exceptions.h"
#include "IniFile.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <string>

namespace vellmora {

// Prints the settings in a failed comparison and in the message of a broken file that was read
// without an error.
void PrintTo(const EnergySettings &settings, std::ostream *out)
{
    *out << "{start " << settings.billingYearStart.month << '-' << settings.billingYearStart.day;
    for (const Tariff &t : settings.tariffs) {
        *out << ", [" << t.validFrom.toString(Qt::ISODate).toStdString() << ' ' << t.calorificValue
             << ' ' << t.zNumber << ' ' << t.energyPrice << ' ' << t.basePrice << ' ';
        // A dash tells a missing advance payment from one of 0, which the comparison also treats
        // as different.
        if (t.advancePayment)
            *out << *t.advancePayment;
        else
            *out << '-';
        *out << ']';
    }
    *out << '}';
}

namespace {

using namespace Qt::Literals::StringLiterals;

// Keeps the tables short; leaving out the last argument gives a tariff without an advance payment.
Tariff tariff(QDate from, double calorific, double z, double price, double base,
              std::optional<double> advance = std::nullopt)
{
    return Tariff{from, calorific, z, price, base, advance};
}

// The same tariff as the text in kTariff2025, so the two must be changed together.
const Tariff kOctober2025 = tariff({2025, 10, 1}, 11.245, 0.9634, 0.1189, 156.0, 125.0);
const Tariff kOctober2024 = tariff({2024, 10, 1}, 11.3, 0.9634, 0.1299, 150.0);

struct ReadCase
{
    std::string name;
    QByteArray file; // empty: there is no file
    // Empty braces stand for default settings, the result when the file is missing or has neither
    // an [ENERGY] nor a tariff section.
    EnergySettings expected;

    friend void PrintTo(const ReadCase &c, std::ostream *out) { *out << c.name; }
};

class EnergySettingsRead : public testing::TestWithParam<ReadCase>
{};

TEST_P(EnergySettingsRead, readsTheTariffsOldestFirst)
{
    const ReadCase &c = GetParam();
    test::TempDir dir;
    const QString path =
        c.file.isEmpty() ? dir.file(u"config.ini"_s) : dir.write(u"config.ini"_s, c.file);
    // Reading a path without a file must give the defaults and no error.
    EXPECT_EQ(readEnergySettings(IniFile(path)), c.expected);
}

// withKey() and withoutKey() cut lines out of this text. They need each key at the start of a
// line, and withKey() needs the CR LF at its end.
const QByteArray kTariff2025 =
    "[TARIFF 2025-10-01]\r\nCalorificValue=11.245\r\nZNumber=0.9634\r\n"
    "EnergyPrice=0.1189\r\nBasePrice=156.00\r\nAdvancePayment=125.00\r\n";

// A comma and a point both separate decimals, so 11,245 and 11.245 give one value. Sections and
// keys match in any letter case, and blanks and quotes around a value fall away. Tariffs come back
// sorted by date, whatever their order in the file. [TARIFFS] must not pass for a tariff: its
// value x would raise an error. An advance payment of 0 is kept as 0.0 and does not become a
// missing one.
INSTANTIATE_TEST_SUITE_P(
    Files, EnergySettingsRead,
    testing::Values(
        ReadCase{"noFile", {}, {}}, ReadCase{"onlyMain", "[MAIN]\r\nURL=http://a/\r\n", {}},
        ReadCase{"asTheBillSaysIt",
                 "[ENERGY]\r\nBillingYearStart=10-01\r\n" + kTariff2025,
                 {{10, 1}, {kOctober2025}}},
        ReadCase{"startWithoutTariffs", "[ENERGY]\r\nBillingYearStart=12-31\r\n", {{12, 31}, {}}},
        ReadCase{"tariffsWithoutStartBeginInJanuary", kTariff2025, {{1, 1}, {kOctober2025}}},
        ReadCase{"decimalComma",
                 "[TARIFF 2025-10-01]\nCalorificValue=11,245\nZNumber=0,9634\n"
                 "EnergyPrice=0,1189\nBasePrice=156,00\nAdvancePayment=125\n",
                 {{1, 1}, {kOctober2025}}},
        ReadCase{"noAdvancePayment",
                 "[TARIFF 2024-10-01]\nCalorificValue=11.3\nZNumber=0.9634\n"
                 "EnergyPrice=0.1299\nBasePrice=150\n",
                 {{1, 1}, {kOctober2024}}},
        ReadCase{"zeroPricesAreFree",
                 "[TARIFF 2024-10-01]\nCalorificValue=1\nZNumber=1\nEnergyPrice=0\n"
                 "BasePrice=0,0\nAdvancePayment=0\n",
                 {{1, 1}, {tariff({2024, 10, 1}, 1, 1, 0, 0, 0.0)}}},
        ReadCase{"unsortedSectionsAmongOthers",
                 kTariff2025 +
                     "[Window]\r\nLeft=1\r\n[TARIFF 2024-10-01]\r\nCalorificValue=11.3\r\n"
                     "ZNumber=0.9634\r\nEnergyPrice=0.1299\r\nBasePrice=150\r\n",
                 {{1, 1}, {kOctober2024, kOctober2025}}},
        ReadCase{"anyLetterCaseAndBlanks",
                 "[ energy ]\nbillingyearstart = 10-01 \n[tariff  2025-10-01]\n"
                 "calorificvalue = 11.245\nznumber=0.9634\nENERGYPRICE=0.1189\n"
                 "baseprice=\"156.00\"\nadvancepayment=125.00\n",
                 {{10, 1}, {kOctober2025}}},
        ReadCase{"tariffsSectionIsNoTariff", "[TARIFFS]\nCalorificValue=x\n", {}}),
    [](const testing::TestParamInfo<ReadCase> &param) { return param.param.name; });

struct BrokenCase
{
    std::string name;
    QByteArray file;
    QString where;   // after "The settings file <path>, "
    QString problem; // after where and ": "

    friend void PrintTo(const BrokenCase &c, std::ostream *out) { *out << c.name; }
};

class EnergySettingsBroken : public testing::TestWithParam<BrokenCase>
{};

TEST_P(EnergySettingsBroken, namesTheFileTheSectionAndTheKey)
{
    const BrokenCase &c = GetParam();
    test::TempDir dir;
    const QString path = dir.write(u"config.ini"_s, c.file);
    try {
        const EnergySettings settings = readEnergySettings(IniFile(path));
        // Reached when no error was raised; the settings that came out show what the reader made
        // of the broken file.
        FAIL() << "read as " << testing::PrintToString(settings);
    } catch (const EConvertError &e) {
        // All three parts go into one call of arg(), which fills the places in a single pass, so a
        // %1 within a path or a value would not be replaced in turn.
        EXPECT_EQ(e.message(), u"The settings file %1, %2: %3"_s.arg(QDir::toNativeSeparators(path),
                                                                     c.where, c.problem));
    }
}

QByteArray withKey(const QByteArray &key, const QByteArray &value)
{
    QByteArray file = kTariff2025;
    // The search includes the line break before the key, so it matches only at the start of a
    // line, and + 1 steps over that break. The key must be in the text: otherwise -1 + 1 gives 0
    // and the section's header would be replaced.
    const qsizetype start = file.indexOf("\n" + key + "=") + 1;
    // The end lies before the CR LF, so the line keeps its end. With EnergyPrice and an empty
    // value the line becomes EnergyPrice= and nothing more.
    const qsizetype end = file.indexOf("\r\n", start);
    return file.replace(start, end - start, key + "=" + value);
}

QByteArray withoutKey(const QByteArray &key)
{
    QByteArray file = kTariff2025;
    const qsizetype start = file.indexOf("\n" + key + "=") + 1;
    // Here the line's end goes too, or an empty line would stay behind. For BasePrice=156.00 that
    // is 16 characters and the CR LF, 18 in all.
    return file.remove(start, file.indexOf("\n", start) + 1 - start);
}

// A number needs digits on both sides of its one separator, and takes no exponent, unit or
// thousands separator. The calorific value and the Z number must be above 0, while prices and the
// advance payment may be 0 but not negative. Faults of a date name just the section, spelled as in
// the file, and come before those of missing keys: the second tariff of one date has no keys at
// all. 2025-02-29 fails because 2025 is no leap year, and 02-29 as the billing year's start
// because it is not in every year.
INSTANTIATE_TEST_SUITE_P(
    Files, EnergySettingsBroken,
    testing::Values(
        BrokenCase{"missingBasePrice", withoutKey("BasePrice"),
                   u"section [TARIFF 2025-10-01], key BasePrice"_s, u"the key is missing"_s},
        BrokenCase{"missingCalorificValue", withoutKey("CalorificValue"),
                   u"section [TARIFF 2025-10-01], key CalorificValue"_s, u"the key is missing"_s},
        BrokenCase{"emptyEnergyPrice", withKey("EnergyPrice", ""),
                   u"section [TARIFF 2025-10-01], key EnergyPrice"_s,
                   u"'' is not a number such as 0.1189 or 0,1189"_s},
        BrokenCase{"thousandsSeparator", withKey("BasePrice", "1.156,00"),
                   u"section [TARIFF 2025-10-01], key BasePrice"_s,
                   u"'1.156,00' is not a number such as 0.1189 or 0,1189"_s},
        BrokenCase{"unit", withKey("AdvancePayment", "125 EUR"),
                   u"section [TARIFF 2025-10-01], key AdvancePayment"_s,
                   u"'125 EUR' is not a number such as 0.1189 or 0,1189"_s},
        BrokenCase{"blankInside", withKey("ZNumber", "0, 9634"),
                   u"section [TARIFF 2025-10-01], key ZNumber"_s,
                   u"'0, 9634' is not a number such as 0.1189 or 0,1189"_s},
        BrokenCase{"exponent", withKey("EnergyPrice", "1e-1"),
                   u"section [TARIFF 2025-10-01], key EnergyPrice"_s,
                   u"'1e-1' is not a number such as 0.1189 or 0,1189"_s},
        BrokenCase{"separatorWithoutDecimals", withKey("BasePrice", "156."),
                   u"section [TARIFF 2025-10-01], key BasePrice"_s,
                   u"'156.' is not a number such as 0.1189 or 0,1189"_s},
        BrokenCase{"separatorWithoutUnits", withKey("EnergyPrice", ",1189"),
                   u"section [TARIFF 2025-10-01], key EnergyPrice"_s,
                   u"',1189' is not a number such as 0.1189 or 0,1189"_s},
        BrokenCase{"twoSeparators", withKey("ZNumber", "0.96.34"),
                   u"section [TARIFF 2025-10-01], key ZNumber"_s,
                   u"'0.96.34' is not a number such as 0.1189 or 0,1189"_s},
        BrokenCase{"negativePrice", withKey("EnergyPrice", "-0.1189"),
                   u"section [TARIFF 2025-10-01], key EnergyPrice"_s, u"'-0.1189' is negative"_s},
        BrokenCase{"negativeAdvancePayment", withKey("AdvancePayment", "-125"),
                   u"section [TARIFF 2025-10-01], key AdvancePayment"_s, u"'-125' is negative"_s},
        BrokenCase{"calorificValueOfZero", withKey("CalorificValue", "0,0"),
                   u"section [TARIFF 2025-10-01], key CalorificValue"_s,
                   u"'0,0' is not greater than 0"_s},
        BrokenCase{"negativeZNumber", withKey("ZNumber", "-0.9634"),
                   u"section [TARIFF 2025-10-01], key ZNumber"_s,
                   u"'-0.9634' is not greater than 0"_s},
        BrokenCase{"noSuchDay", "[TARIFF 2025-02-29]\nCalorificValue=1\n",
                   u"section [TARIFF 2025-02-29]"_s, u"'2025-02-29' is not a date as yyyy-mm-dd"_s},
        BrokenCase{"dateInAnotherForm", "[Tariff 01.10.2025]\nCalorificValue=1\n",
                   u"section [Tariff 01.10.2025]"_s, u"'01.10.2025' is not a date as yyyy-mm-dd"_s},
        BrokenCase{"noDate", "[TARIFF]\nCalorificValue=1\n", u"section [TARIFF]"_s,
                   u"'' is not a date as yyyy-mm-dd"_s},
        BrokenCase{"twoTariffsOfOneDate", kTariff2025 + "[tariff 2025-10-01]\r\n",
                   u"section [tariff 2025-10-01]"_s, u"another tariff holds from the same date"_s},
        BrokenCase{"billingYearStartOn29February", "[ENERGY]\nBillingYearStart=02-29\n",
                   u"section [ENERGY], key BillingYearStart"_s,
                   u"'02-29' is not a day of every year as MM-DD, such as 10-01"_s},
        BrokenCase{"billingYearStartAsDayAndMonth", "[ENERGY]\nBillingYearStart=1.10.\n",
                   u"section [ENERGY], key BillingYearStart"_s,
                   u"'1.10.' is not a day of every year as MM-DD, such as 10-01"_s},
        BrokenCase{"billingYearStartWithoutLeadingZero", "[ENERGY]\nBillingYearStart=10-1\n",
                   u"section [ENERGY], key BillingYearStart"_s,
                   u"'10-1' is not a day of every year as MM-DD, such as 10-01"_s},
        BrokenCase{"emptyBillingYearStart", "[ENERGY]\nBillingYearStart=\n",
                   u"section [ENERGY], key BillingYearStart"_s,
                   u"'' is not a day of every year as MM-DD, such as 10-01"_s}),
    [](const testing::TestParamInfo<BrokenCase> &param) { return param.param.name; });

TEST(EnergySettingsFile, writingReplacesTheTariffsAndKeepsEverythingElse)
{
    test::TempDir dir;
    const QString path = dir.write(u"config.ini"_s, test::fixture(u"ini/tariffs.ini"_s));
    IniFile ini(path);
    // Makes sure of the starting point: both tariffs are there before one is dropped. The extra
    // parentheses keep the macro from splitting the braces at their commas.
    ASSERT_EQ(readEnergySettings(ini), (EnergySettings{{10, 1}, {kOctober2024, kOctober2025}}));

    // The newer tariff stands first on purpose, the tariff of 2024 is gone, and the start of the
    // year moves to 15 January.
    const EnergySettings changed{{1, 15},
                                 {tariff({2026, 4, 1}, 11.1, 0.95, 0.1, 0.0), kOctober2025}};
    writeEnergySettings(ini, changed);

    EXPECT_EQ(dir.read(u"config.ini"_s), test::fixture(u"ini/tariffs.expected.ini"_s));
    // Read back, the tariffs stand oldest first, so the one of 2026 that was passed first now
    // comes second.
    EXPECT_EQ(readEnergySettings(ini),
              (EnergySettings{{1, 15}, {kOctober2025, changed.tariffs[0]}}));
    // Hidden files are listed too, so a temporary or backup file left by the write would show up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"config.ini"_s});

    // A second save of the same settings changes not a byte.
    writeEnergySettings(ini, readEnergySettings(ini));
    // If a write added blank lines or formatted numbers anew, the file would change with each
    // save; this comparison would catch it.
    EXPECT_EQ(dir.read(u"config.ini"_s), test::fixture(u"ini/tariffs.expected.ini"_s));
}

TEST(EnergySettingsFile, roundTripKeepsEveryDigit)
{
    test::TempDir dir;
    IniFile ini(dir.file(u"config.ini"_s));
    // Long fractions, a large amount and a very small value test the number format, and 29
    // February 2024 is a valid date for a tariff, unlike for the start of the billing year.
    const EnergySettings settings{
        {2, 28},
        {tariff({2023, 1, 1}, 10.123456789, 0.987654321, 0.123456789, 1234567.89, 0.01),
         tariff({2024, 2, 29}, 1e-6, 1.0, 0.0, 0.0)}};
    writeEnergySettings(ini, settings);
    EXPECT_EQ(readEnergySettings(ini), settings);
    // The file is new and gets CR LF line ends. 1e-6 is written as 0.000001, since the reader
    // refuses exponents, and prices keep at least two decimals, so 0 becomes 0.00 while a Z number
    // of 1 stays 1. The second tariff has no advance payment, so its key is left out.
    EXPECT_EQ(dir.read(u"config.ini"_s),
              QByteArray("[ENERGY]\r\nBillingYearStart=02-28\r\n\r\n"
                         "[TARIFF 2023-01-01]\r\nCalorificValue=10.123456789\r\n"
                         "ZNumber=0.987654321\r\nEnergyPrice=0.123456789\r\n"
                         "BasePrice=1234567.89\r\nAdvancePayment=0.01\r\n\r\n"
                         "[TARIFF 2024-02-29]\r\nCalorificValue=0.000001\r\nZNumber=1\r\n"
                         "EnergyPrice=0.00\r\nBasePrice=0.00\r\n"));
}

TEST(EnergySettingsFile, aRefusedWriteRaisesAndLeavesTheFileAsItWas)
{
    test::TempDir dir;
    const QByteArray before = test::fixture(u"ini/tariffs.ini"_s);
    const QString path = dir.write(u"config.ini"_s, before);
    // With only read permission left the file can still be loaded, so the error has to come from
    // the write.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    IniFile ini(path);
    try {
        // Default settings hold no tariffs, so this write would remove both from the file if it
        // went through.
        writeEnergySettings(ini, {});
        FAIL() << "no exception";
    } catch (const EIniFileException &e) {
        EXPECT_EQ(e.message(), u"Unable to write to "_s + path);
    }
    // The tariffs must still be there byte for byte, so nothing may be cut away before the write
    // is known to succeed.
    EXPECT_EQ(dir.read(u"config.ini"_s), before);
}

} // namespace
} // namespace vellmora
