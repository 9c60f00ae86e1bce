/*
 * Checks StrToInt against a table of texts, each with the 32-bit value it must give or with none
 * where it must refuse. Leading blanks are skipped, but whatever follows the digits, be it a blank
 * or a NUL, spoils the whole text. A refusal must be an EConvertError that quotes the text
 * unchanged.
 */
#include "StrToInt.h"

#include "Exceptions.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>
#include <optional>
#include <string_view>

namespace vellmora {
namespace {

struct IntCase
{
    const char *name;
    std::u16string_view text;
    std::optional<qint32> value; // none: the text is refused
};

void PrintTo(const IntCase &c, std::ostream *out)
{
    *out << c.name;
}

using namespace std::literals;

class StrToIntCases : public testing::TestWithParam<IntCase>
{};

TEST_P(StrToIntCases, readsIntegerOrRefusesTheWholeText)
{
    const IntCase &c = GetParam();
    // The length is passed because fromUtf16 would otherwise stop at the first NUL, and the row
    // "3\0" would be tested as a plain "3".
    const QString text = QString::fromUtf16(c.text.data(), static_cast<qsizetype>(c.text.size()));
    if (c.value) {
        EXPECT_EQ(StrToInt(text), *c.value);
        return;
    }
    try {
        StrToInt(text);
        ADD_FAILURE() << "no failure";
    } catch (const EConvertError &error) {
        EXPECT_EQ(error.message(),
                  QLatin1Char('\'') + text + QStringLiteral("' is not a valid integer value"));
    }
}

// Hexadecimal digits fill the 32 bits as they stand and a minus is applied afterwards, so
// "$FFFFFFFF" is -1 and "-$FFFFFFFF" is 1. Decimal texts must fit the signed range instead. The
// smallest value is written as -2147483647 - 1 because 2147483648 does not fit an int.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrToIntCases,
    testing::Values(
        IntCase{"decimal", u"365"sv, 365}, IntCase{"plus", u"+3"sv, 3},
        IntCase{"minus", u"-5"sv, -5}, IntCase{"leadingZeros", u"007"sv, 7},
        IntCase{"leadingBlanks", u"  3"sv, 3}, IntCase{"blanksBeforeSign", u" -3"sv, -3},
        IntCase{"largest", u"2147483647"sv, 2147483647},
        IntCase{"smallest", u"-2147483648"sv, -2147483647 - 1}, IntCase{"dollarHex", u"$A"sv, 10},
        IntCase{"lowerX", u"xff"sv, 255}, IntCase{"upperX", u"X1F"sv, 31},
        IntCase{"zeroX", u"0x10"sv, 16}, IntCase{"zeroUpperX", u"0X10"sv, 16},
        IntCase{"negativeHex", u"-$A"sv, -10},
        IntCase{"hexTopBitIsNegative", u"$80000000"sv, -2147483647 - 1},
        IntCase{"hexAllOnes", u"$FFFFFFFF"sv, -1},
        IntCase{"negatedAllOnesWraps", u"-$FFFFFFFF"sv, 1},
        IntCase{"hexLeadingZeros", u"$000000001"sv, 1}, IntCase{"empty", u""sv, std::nullopt},
        IntCase{"blank", u"   "sv, std::nullopt}, IntCase{"trailingBlank", u"3 "sv, std::nullopt},
        IntCase{"letters", u"abc"sv, std::nullopt}, IntCase{"signOnly", u"-"sv, std::nullopt},
        IntCase{"blankAfterSign", u"- 3"sv, std::nullopt},
        IntCase{"twoSigns", u"+-3"sv, std::nullopt},
        IntCase{"tooLarge", u"2147483648"sv, std::nullopt},
        IntCase{"tooSmall", u"-2147483649"sv, std::nullopt},
        IntCase{"hexTooLarge", u"$100000000"sv, std::nullopt},
        IntCase{"prefixOnly", u"$"sv, std::nullopt}, IntCase{"zeroXOnly", u"0x"sv, std::nullopt},
        IntCase{"badHexDigit", u"$G"sv, std::nullopt},
        IntCase{"decimalPoint", u"3.0"sv, std::nullopt}, IntCase{"tab", u"\t3"sv, std::nullopt},
        IntCase{"fullWidthDigit", u"\uff13"sv, std::nullopt},
        IntCase{"nul", u"3\0"sv, std::nullopt}),
    [](const testing::TestParamInfo<IntCase> &param) { return param.param.name; });

} // namespace
} // namespace vellmora
