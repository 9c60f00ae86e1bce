/*
 * Checks how TryStrToFloat, StrToFloat, ExtendedParse and IsFloat read floating point text. One
 * table feeds two tests: the first reads each text as a QString, the second reads it again as
 * 8-bit Latin-1 and expects the same result. The table says only whether a text is refused, so the
 * wording of the exceptions is checked apart, through failureMessage.
 */
#include "NumberConversion.h"

#include "Exceptions.h"
#include "QtPrinters.h"

#include <cfloat>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;

struct NumberCase
{
    const char *name;
    QString text;
    char16_t separator;
    // The range rows count on the 80-bit extended format: LDBL_TRUE_MIN is about 3.6452e-4951
    // there, and other formats of long double have another smallest value.
    std::optional<long double> value; // nothing: not a number

    friend void PrintTo(const NumberCase &c, std::ostream *out) { *out << c.name; }
};

class NumberGrammar : public testing::TestWithParam<NumberCase>
{};

TEST_P(NumberGrammar, readsTheValueOrRejectsTheText)
{
    const NumberCase &c = GetParam();
    const FormatSettings fs{c.separator};
    const std::optional<long double> value = TryStrToFloat(c.text, fs);
    // Stops when only one side has a value. Together with the return below, this ensures that both
    // optionals hold a value where they are dereferenced.
    ASSERT_EQ(value.has_value(), c.value.has_value());
    if (!value)
        return;
    // Exact: the literals are rounded to nearest by the compiler, so the
    // sign of zero and the last bit count.
    EXPECT_EQ(*value, *c.value);
    // Floating point comparison takes -0.0 and 0.0 as equal, so the sign needs a check of its own.
    // "-1e-4999" underflows to -0.0, and a reader that lost the minus would still pass the line
    // above.
    EXPECT_EQ(std::signbit(*value), std::signbit(*c.value));
    // The two throwing functions must agree with TryStrToFloat to the last bit; an exception here
    // fails the row.
    EXPECT_EQ(StrToFloat(c.text, fs), *value);
    EXPECT_EQ(ExtendedParse(c.text, fs), *value);
}

TEST_P(NumberGrammar, readsEightBitTextAlike)
{
    const NumberCase &c = GetParam();
    const QByteArray bytes = c.text.toLatin1();
    // The view does not own its characters, so bytes must outlive it. Passing the size keeps a NUL
    // and what follows it inside the view, so the reader itself has to stop there in
    // "17.25\0junk".
    const QLatin1StringView text(bytes.constData(), bytes.size());
    const FormatSettings fs{c.separator};
    // Texts beyond Latin-1 cannot be 8-bit text; their bytes read as "?".
    const bool sameText = QString(text) == c.text;
    EXPECT_EQ(TryStrToFloat(text, fs), sameText ? c.value : TryStrToFloat(QString(text), fs));
    EXPECT_EQ(IsFloat(text, fs), TryStrToFloat(text, fs).has_value());
}

// Turns into an empty optional in a row's value.
constexpr std::nullopt_t invalid = std::nullopt;

// An exponent mark without digits is accepted, so "2e-" is 2, but "e3" lacks a mantissa and is
// refused. Exponent digits are taken while the number so far is below 500. "1e4999" stands at 499
// before its last digit, so it is read whole and then refused as an overflow, while "0e4999" is
// read the same way and gives 0. "1e5000" has reached 500 with a digit left over, and leftover
// characters make the text invalid. Leading zeros do not count towards the bound.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberGrammar,
    testing::Values(
        // The locale's separator, and only it.
        NumberCase{"commaLocale", u"1234,5"_s, u',', 1234.5L},
        NumberCase{"pointLocale", u"1234.5"_s, u'.', 1234.5L},
        NumberCase{"pointInCommaLocale", u"1234.5"_s, u',', invalid},
        NumberCase{"commaInPointLocale", u"1234,5"_s, u'.', invalid},
        NumberCase{"meterValue", u"4711.253"_s, u'.', 4711.253L},
        NumberCase{"tenthRoundsToNearest", u"0,1"_s, u',', 0.1L},
        NumberCase{"otherSeparator", u"1\u066b5"_s, u'\u066b', 1.5L},
        NumberCase{"whole", u"1234"_s, u'.', 1234.0L},
        NumberCase{"wholeWithSeparator", u"12,"_s, u',', 12.0L},
        NumberCase{"fractionOnly", u",5"_s, u',', 0.5L},
        NumberCase{"leadingZeros", u"007,50"_s, u',', 7.5L},
        // Signs.
        NumberCase{"plus", u"+12"_s, u'.', 12.0L}, NumberCase{"minus", u"-12.5"_s, u'.', -12.5L},
        NumberCase{"minusZero", u"-0"_s, u'.', -0.0L},
        NumberCase{"twoSigns", u"--12"_s, u'.', invalid},
        NumberCase{"signOnly", u"-"_s, u'.', invalid},
        NumberCase{"signAfterSpace", u"- 1"_s, u'.', invalid},
        // The separator alone is 0.
        NumberCase{"separatorAlone", u","_s, u',', 0.0L},
        NumberCase{"pointAlone", u"."_s, u'.', 0.0L},
        NumberCase{"minusSeparator", u"-,"_s, u',', -0.0L},
        NumberCase{"separatorWithExponent", u",e5"_s, u',', 0.0L},
        // Blanks: spaces around, nothing else.
        NumberCase{"spacesAround", u"  17,25   "_s, u',', 17.25L},
        NumberCase{"tabBefore", u"\t17"_s, u'.', invalid},
        NumberCase{"tabAfter", u"17\t"_s, u'.', invalid},
        NumberCase{"noBreakSpace", u"\u00a017"_s, u'.', invalid},
        NumberCase{"spaceInside", u"1 000"_s, u'.', invalid},
        NumberCase{"empty", u""_s, u'.', invalid},
        NumberCase{"spacesOnly", u"   "_s, u'.', invalid},
        // Exponents.
        NumberCase{"exponent", u"1,5E3"_s, u',', 1500.0L},
        NumberCase{"smallE", u"1.5e3"_s, u'.', 1500.0L},
        NumberCase{"exponentPlus", u"2e+2"_s, u'.', 200.0L},
        NumberCase{"exponentMinus", u"25e-1"_s, u'.', 2.5L},
        NumberCase{"exponentWithoutDigits", u"2e"_s, u'.', 2.0L},
        NumberCase{"exponentSignWithoutDigits", u"2e-"_s, u'.', 2.0L},
        NumberCase{"exponentWithoutMantissa", u"e3"_s, u'.', invalid},
        NumberCase{"spaceBeforeExponent", u"5 e3"_s, u'.', invalid},
        NumberCase{"spaceInExponent", u"5e 3"_s, u'.', invalid},
        NumberCase{"exponentZerosKeepItBelowBound", u"1e0000000002"_s, u'.', 100.0L},
        NumberCase{"exponent499", u"1e499"_s, u'.', 1e499L},
        NumberCase{"exponent500", u"1e500"_s, u'.', 1e500L},
        NumberCase{"exponentMinus500", u"1e-500"_s, u'.', 1e-500L},
        NumberCase{"digitLeftOverAt500", u"1e5000"_s, u'.', invalid},
        NumberCase{"digitLeftOverAtMinus500", u"1e-5001"_s, u'.', invalid},
        NumberCase{"exponentPast500ReadWhole", u"1e4999"_s, u'.', invalid},
        NumberCase{"zeroTimesHugeExponent", u"0e4999"_s, u'.', 0.0L},
        // Range: overflow is invalid, underflow is subnormal or 0.
        NumberCase{"largest", u"1.18973149535723176502e4932"_s, u'.', LDBL_MAX},
        NumberCase{"overflow", u"1.2e4932"_s, u'.', invalid},
        NumberCase{"overflowByDigits", u"12e4931"_s, u'.', invalid},
        NumberCase{"smallestNormal", u"3.36210314311209350626e-4932"_s, u'.', LDBL_MIN},
        NumberCase{"subnormal", u"1e-4940"_s, u'.', 1e-4940L},
        NumberCase{"smallestSubnormal", u"3.6452e-4951"_s, u'.', LDBL_TRUE_MIN},
        NumberCase{"underflowToZero", u"1e-4999"_s, u'.', 0.0L},
        NumberCase{"negativeUnderflowToZero", u"-1e-4999"_s, u'.', -0.0L},
        // Many digits and far powers are still rounded to nearest.
        NumberCase{"nineteenDigits", u"1234567890123456789"_s, u'.', 1234567890123456789.0L},
        NumberCase{"manyDigits", u"1234567890.12345678901234567890"_s, u'.',
                   1234567890.12345678901234567890L},
        NumberCase{"farPower", u"4711.253e-40"_s, u'.', 4711.253e-40L},
        NumberCase{"longFraction", u"0.000000000000000000000000000000000001"_s, u'.', 1e-36L},
        // A NUL ends the text.
        NumberCase{"nulAfterNumber", QString(u"17.25\0junk"_s), u'.', 17.25L},
        NumberCase{"nulAfterSpaces", QString(u"17 \0 x"_s), u'.', 17.0L},
        NumberCase{"nulAfterExponentMark", QString(u"2e\0"_s), u'.', 2.0L},
        NumberCase{"nulFirst", QString(u"\0 17"_s), u'.', invalid},
        // Texts that are no number.
        NumberCase{"thousandsSeparator", u"1.234,5"_s, u',', invalid},
        NumberCase{"twoSeparators", u"1,2,3"_s, u',', invalid},
        NumberCase{"unit", u"17.25m3"_s, u'.', invalid},
        NumberCase{"currency", u"\u20ac12"_s, u'.', invalid},
        NumberCase{"infinity", u"INF"_s, u'.', invalid},
        NumberCase{"notANumber", u"NAN"_s, u'.', invalid},
        NumberCase{"hex", u"0x10"_s, u'.', invalid},
        NumberCase{"otherDigits", u"\u0661\u0662"_s, u'.', invalid}),
    [](const testing::TestParamInfo<NumberCase> &param) { return param.param.name; });

// Answers the message of the EConvertError that convert throws. When it throws nothing the answer
// is "no failure", which differs from each expected message, so a missing exception shows up in
// the comparison. An exception of another type passes through and fails the test.
template <typename Convert>
QString failureMessage(Convert convert, const QString &text, QChar separator)
{
    try {
        convert(text, FormatSettings{separator});
    } catch (const EConvertError &error) {
        return error.message();
    }
    return u"no failure"_s;
}

// StrToFloat and ExtendedParse refuse a text with different endings, and only the latter names the
// Extended type. The text is quoted in full, so an empty one leaves two quotes side by side.
TEST(NumberConversion, namesTheTextInItsMessages)
{
    EXPECT_EQ(failureMessage(StrToFloat, u"17,25 m3"_s, u','),
              u"'17,25 m3' is not a valid floating point value"_s);
    EXPECT_EQ(failureMessage(StrToFloat, u""_s, u','), u"'' is not a valid floating point value"_s);
    // The comma is what makes this text invalid, since the separator here is a point; with a comma
    // as separator "1234,5" reads as 1234.5.
    EXPECT_EQ(failureMessage(ExtendedParse, u"1234,5"_s, u'.'),
              u"'1234,5' is not a valid floating point value for Extended type"_s);
    // Placeholders in the text are text, not placeholders.
    EXPECT_EQ(failureMessage(ExtendedParse, u"%1%2"_s, u'.'),
              u"'%1%2' is not a valid floating point value for Extended type"_s);
}

} // namespace
} // namespace vellmora
