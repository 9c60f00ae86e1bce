/*
 * Checks the conversion between tariffs and the text cells of an editable table, in both
 * directions. rows formats the figures with the locale's decimal sign; tariffs parses edited cells
 * and returns either all the tariffs, sorted by date, or one Problem that points to a cell. The
 * October tariff and its row are the shared sample: one is the expected result for the other, and
 * the problem cases spoil a single cell of a copy.
 */
#include "TariffTable.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>
#include <string>

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;

const FormatSettings kComma{u','};
const Tariff kOctober2025{{2025, 10, 1}, 11.245, 0.9634, 0.1189, 156.0, 125.0};
// The missing last figure means no advance payment, which the table shows as an empty cell,
// whereas a base price of 0.0 is shown as 0,00.
const Tariff kApril2026{{2026, 4, 1}, 11.1, 0.95, 0.1, 0.0, std::nullopt};
// The text form of kOctober2025, cell by cell; change both together. Prices get at least two
// decimals and keep more where needed, as in 156,00 and 0,1189. The April row shows that the
// calorific value and the Z-number are not padded: 11.1 becomes 11,1.
const QStringList kOctober2025Row{u"2025-10-01"_s, u"11,245"_s, u"0,9634"_s,
                                  u"0,1189"_s,     u"156,00"_s, u"125,00"_s};

TEST(TariffTable, showsTheFiguresInTheLocalesFormat)
{
    EXPECT_EQ(TariffTable(kComma).rows({kOctober2025, kApril2026}),
              (QList<QStringList>{
                  kOctober2025Row,
                  {u"2026-04-01"_s, u"11,1"_s, u"0,95"_s, u"0,10"_s, u"0,00"_s, QString()}}));
    EXPECT_EQ(TariffTable(FormatSettings{u'.'}).rows({kOctober2025}).front()[1], u"11.245"_s);
}

TEST(TariffTable, readsEditedRowsBackOldestFirst)
{
    // The newer row comes first and has blanks around its date, so the result shows both trimming
    // and sorting. Its last cell holds just a blank and must read as no advance payment.
    const QList<QStringList> rows{
        {u" 2026-04-01 "_s, u"11,1"_s, u"0,95"_s, u"0,1"_s, u"0"_s, u" "_s}, kOctober2025Row};
    const auto read = TariffTable(kComma).tariffs(rows);
    // Stops the test here if a Problem came back, since std::get would throw on the wrong
    // alternative.
    ASSERT_TRUE(std::holds_alternative<std::vector<Tariff>>(read));
    EXPECT_EQ(std::get<std::vector<Tariff>>(read), (std::vector<Tariff>{kOctober2025, kApril2026}));
}

struct ProblemCase
{
    std::string name;
    // Counted from 0, with the date in column 0.
    int column;
    QString text;
    QString message;

    friend void PrintTo(const ProblemCase &c, std::ostream *out) { *out << c.name; }
};

class TariffTableProblem : public testing::TestWithParam<ProblemCase>
{};

TEST_P(TariffTableProblem, namesTheRowAndTheColumn)
{
    const ProblemCase &c = GetParam();
    QStringList second = kOctober2025Row;
    // The new date keeps the two rows from clashing. It must be set before the tested cell,
    // because a case for column 0 replaces it again.
    second[0] = u"2026-04-01"_s;
    second[c.column] = c.text;
    const auto read = TariffTable(kComma).tariffs({kOctober2025Row, second});
    ASSERT_TRUE(std::holds_alternative<TariffTable::Problem>(read));
    // The row is 1 in the struct, counted from 0, but 2 in the message, counted from 1 for the
    // user.
    EXPECT_EQ(std::get<TariffTable::Problem>(read),
              (TariffTable::Problem{1, c.column, u"Row 2, "_s + c.message}));
}

// 2026 is no leap year, so 29 February is refused although its form is right. With a duplicate
// date the later row is reported and the message names the earlier one. Thousands separators are
// not accepted, so 1.156,00 fails. The limits differ by column: calorific value and Z-number must
// be above 0, while an advance payment may be left empty but not be negative.
INSTANTIATE_TEST_SUITE_P(
    Cells, TariffTableProblem,
    testing::Values(
        ProblemCase{"noSuchDay", 0, u"2026-02-29"_s,
                    u"Valid from: '2026-02-29' is not a date as yyyy-mm-dd"_s},
        ProblemCase{"dateInAnotherForm", 0, u"1.4.2026"_s,
                    u"Valid from: '1.4.2026' is not a date as yyyy-mm-dd"_s},
        ProblemCase{"sameDateAsAnotherRow", 0, u"2025-10-01"_s,
                    u"Valid from: row 1 holds a tariff from the same date"_s},
        ProblemCase{"emptyRequiredFigure", 4, u"  "_s,
                    u"Base price per year: a number is needed"_s},
        ProblemCase{"pointWhereTheLocaleHasAComma", 3, u"0.1189"_s,
                    u"Energy price per kWh: '0.1189' is not a number such as 0,1189"_s},
        ProblemCase{"thousandsSeparator", 4, u"1.156,00"_s,
                    u"Base price per year: '1.156,00' is not a number such as 0,1189"_s},
        ProblemCase{"currency", 5, u"125 \u20ac"_s,
                    u"Advance payment per month: '125 \u20ac' is not a number such as 0,1189"_s},
        ProblemCase{"negativeAdvancePayment", 5, u"-1"_s,
                    u"Advance payment per month: '-1' is negative"_s},
        ProblemCase{"zNumberOfZero", 2, u"0"_s, u"Z-number: '0' is not greater than 0"_s},
        ProblemCase{"calorificValueBelowZero", 1, u"-11,2"_s,
                    u"Calorific value (kWh/m\u00b3): '-11,2' is not greater than 0"_s}),
    [](const testing::TestParamInfo<ProblemCase> &param) { return param.param.name; });

} // namespace
} // namespace vellmora
