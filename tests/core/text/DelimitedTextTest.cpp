/*
 * Checks the splitting of delimited lines into fields in two steps. A table of cases fixes the
 * rules of SplitDelimitedText for UTF-16 text, covering blanks, empty fields, quotes and NUL. Then
 * BasicDelimitedFields<char>, which hands out one field per call of next, is compared with that
 * function on thousands of generated texts, so the table also backs the 8-bit version.
 */
#include "DelimitedText.h"

#include "QtPrinters.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;

struct SplitCase
{
    const char *name;
    QString text;
    QStringList fields;

    // Lets GoogleTest print a case by its name in messages.
    friend void PrintTo(const SplitCase &c, std::ostream *out) { *out << c.name; }
};

class DelimitedTextSplit : public testing::TestWithParam<SplitCase>
{};

TEST_P(DelimitedTextSplit, findsTheFields)
{
    EXPECT_EQ(SplitDelimitedText(GetParam().text), GetParam().fields);
}

// Characters up to U+0020 count as blanks, which is why the unquoted "no error" becomes two
// fields. A ";" at the very end adds an empty field, but not when blanks follow it: "a;" gives two
// fields, "a; " with a tab gives one. Inside quotes two quotes stand for one, so in the unclosed
// "a"" the pair yields a quote and the field runs to the end. The _s literals carry their length,
// so a NUL in the middle stays in the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, DelimitedTextSplit,
    testing::Values(
        SplitCase{
            "deviceLine",
            u"2026-12-15T00:01:00;main;4711,253;0,004;no error"_s,
            {u"2026-12-15T00:01:00"_s, u"main"_s, u"4711,253"_s, u"0,004"_s, u"no"_s, u"error"_s}},
        SplitCase{"empty", u""_s, {}}, SplitCase{"blanksOnly", u" \t\u0001\u0020"_s, {}},
        // Blanks separate fields; around a ";" they belong to it.
        SplitCase{"blankSeparates", u"a b\tc"_s, {u"a"_s, u"b"_s, u"c"_s}},
        SplitCase{"blanksAroundDelimiter", u"  a  ;  b  "_s, {u"a"_s, u"b"_s}},
        SplitCase{"controlCharacterIsBlank", u"a\u001fb"_s, {u"a"_s, u"b"_s}},
        SplitCase{"noBreakSpaceIsNoBlank", u"a\u00a0b"_s, {u"a\u00a0b"_s}},
        // Empty fields come from ";" only.
        SplitCase{"twoDelimiters", u"a;;b"_s, {u"a"_s, u""_s, u"b"_s}},
        SplitCase{"delimiterFirst", u";a"_s, {u""_s, u"a"_s}},
        SplitCase{"delimiterLast", u"a;"_s, {u"a"_s, u""_s}},
        SplitCase{"delimiterAlone", u";"_s, {u""_s, u""_s}},
        SplitCase{"delimiterThenBlanks", u"a; \t"_s, {u"a"_s}},
        SplitCase{"blanksBeforeFirstDelimiter", u"  ;a"_s, {u""_s, u"a"_s}},
        // Quoted fields.
        SplitCase{"quotedKeepsBlanksAndDelimiters",
                  u"\"no error; ok\";1,5"_s,
                  {u"no error; ok"_s, u"1,5"_s}},
        SplitCase{"doubledQuote", u"\"say \"\"hi\"\"\";x"_s, {u"say \"hi\""_s, u"x"_s}},
        SplitCase{"emptyQuoted", u"\"\";x"_s, {u""_s, u"x"_s}},
        SplitCase{"unclosedQuoteRunsToEnd", u"\"a;b c"_s, {u"a;b c"_s}},
        SplitCase{"unclosedAfterDoubled", u"\"a\"\""_s, {u"a\""_s}},
        SplitCase{"textAfterClosingQuoteIsNextField", u"\"a\"b;c"_s, {u"a"_s, u"b"_s, u"c"_s}},
        SplitCase{"quoteInsidePlainField", u"a\"b;c"_s, {u"a\"b"_s, u"c"_s}},
        SplitCase{"quotedThenDelimiterLast", u"\"a\";"_s, {u"a"_s, u""_s}},
        // A NUL ends the text.
        SplitCase{"nulEndsText", QString(u"a;b\0;c"_s), {u"a"_s, u"b"_s}},
        SplitCase{"delimiterLastBeforeNul", QString(u"a;\0b"_s), {u"a"_s, u""_s}},
        SplitCase{"nulEndsQuotedField", QString(u"\"a\0b\";c"_s), {u"a"_s}},
        SplitCase{"nulFirst", QString(u"\0a;b"_s), {}}),
    [](const testing::TestParamInfo<SplitCase> &param) { return param.param.name; });

// The 8-bit splitter, which reads the bytes of day file lines eight at a
// time, against the UTF-16 one on texts of every kind of character at every
// place: ASCII and the bytes above it that look like blanks, ";" and ","
// with their high bit set.
TEST(DelimitedFields, splitsEightBitTextLikeUtf16)
{
    const char alphabet[] = {'a', '7',  '.',    ' ',    '\t',   '\x01', ';',    ',',
                             '"', '\0', '\xa0', '\xbb', '\xac', '\xa2', '\x80', '\xff'};
    // A fixed seed gives the same texts in each run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    const auto random = [&seed](std::uint32_t n) {
        // Unsigned arithmetic wraps around by definition. The low bits of such a generator repeat
        // after few steps, so the shift drops eight of them; n must not be 0.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 5000; ++round) {
        std::string bytes;
        // Lengths from 0 to 39 cover the empty text, texts shorter than eight bytes and several
        // groups of eight with a remainder.
        const std::uint32_t length = random(40);
        for (std::uint32_t i = 0; i < length; ++i)
            bytes.push_back(random(3) == 0 ? alphabet[random(sizeof alphabet)] : 'x');

        // The 8-bit splitter reads "," as ";"; the UTF-16 one gets ";".
        QString text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
        text.replace(u',', u';');
        QStringList eightBit;
        BasicDelimitedFields<char> fields(bytes, ',');
        std::string_view field;
        // A "," inside quotes is content and survives in the 8-bit field, while the other text
        // already had it replaced. The same replacement here makes them equal: a quoted "a,b"
        // becomes "a;b" on both sides.
        while (fields.next(field))
            eightBit.append(QString::fromLatin1(field.data(), static_cast<qsizetype>(field.size()))
                                .replace(u',', u';'));

        // Shown in hex because the bytes may include NUL and control characters.
        ASSERT_EQ(eightBit, SplitDelimitedText(text))
            << QByteArray::fromStdString(bytes).toHex(' ').constData();
    }
}

} // namespace
} // namespace vellmora
