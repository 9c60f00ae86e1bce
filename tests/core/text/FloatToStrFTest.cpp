/*
 * Pins the text FloatToStrF makes of a long double: two decimals, no more than eight significant
 * digits, and scientific form once the rounded value needs nine integer digits. Each row is
 * checked twice, with a comma and with a point as the separator.
 */
#include "FloatToStrF.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>
#include <limits>

namespace vellmora {
namespace {

struct FloatCase
{
    const char *name;
    // The last row needs a long double with a wider exponent than double has, whose largest value
    // is only about 1.8E308.
    long double value;
    const char *comma; // the text with "," as the decimal separator
};

void PrintTo(const FloatCase &c, std::ostream *out)
{
    *out << c.name;
}

class FloatToStrFCases : public testing::TestWithParam<FloatCase>
{};

// Digits beyond the eighth are rounded away and zeros fill the two decimals: 1234567.891 becomes
// 1234567.9 and then "1234567,90". The form is chosen after rounding, so 99999999.4 stays fixed as
// "99999999,00", while 99999999.5 rounds up to nine digits and prints "1E08".
TEST_P(FloatToStrFCases, printsTwoDecimalsWithEightSignificantDigits)
{
    const FloatCase &c = GetParam();
    EXPECT_EQ(FloatToStrF(c.value, FormatSettings{u','}), QString::fromLatin1(c.comma));

    QString point = QString::fromLatin1(c.comma);
    // The comma in a row can only be the separator, so swapping it gives the text for a point.
    // "1E08" has none and must read alike with both.
    point.replace(u',', u'.');
    EXPECT_EQ(FloatToStrF(c.value, FormatSettings{u'.'}), point);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FloatToStrFCases,
    testing::Values(
        // The values a value line can show, as the user reads them.
        FloatCase{"sevenIntegerDigitsKeepOneDecimal", 1234567.891L, "1234567,90"},
        FloatCase{"nineDigitsAreScientific", 123456789.0L, "1,2345679E08"},
        FloatCase{"negative", -2.5L, "-2,50"},
        FloatCase{"halfAwayFromZeroAfterEighteenDigits", 0.005L, "0,01"},
        FloatCase{"negativeRoundingToZeroHasNoSign", -0.004L, "0,00"},
        FloatCase{"zero", 0.0L, "0,00"}, FloatCase{"negativeZero", -0.0L, "0,00"},
        FloatCase{"belowOne", 0.5L, "0,50"}, FloatCase{"meterValue", 4711.25L, "4711,25"},
        FloatCase{"tiny", 1e-30L, "0,00"}, FloatCase{"halfAwayFromZeroNegative", -0.015L, "-0,02"},
        // Stored just below the half; its first 18 digits end in ...500.
        FloatCase{"eighteenDigitsBeforeRounding", 2.675L, "2,68"},
        FloatCase{"eighteenDigitsBeforeRoundingLarger", 4711.255L, "4711,26"},
        FloatCase{"eightDigitsRoundToWhole", 12345678.5L, "12345679,00"},
        FloatCase{"carryAddsAnIntegerDigit", 9999999.96L, "10000000,00"},
        FloatCase{"largestFixed", 99999999.4L, "99999999,00"},
        FloatCase{"carryIntoScientific", 99999999.5L, "1E08"},
        FloatCase{"hundredMillion", 100000000.0L, "1E08"},
        FloatCase{"negativeScientific", -123456789.0L, "-1,2345679E08"},
        FloatCase{"scientificDropsTrailingZeros", 1.5e20L, "1,5E20"},
        FloatCase{"threeDigitExponent", 1e100L, "1E100"},
        FloatCase{"largestExtended", std::numeric_limits<long double>::max(), "1,1897315E4932"}),
    [](const testing::TestParamInfo<FloatCase> &param) { return param.param.name; });

} // namespace
} // namespace vellmora
