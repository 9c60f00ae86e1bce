/*
 * Checks that LoadValue answers the last value of a data file or message log, or raises with the
 * right message. The helper load turns either ending into an Outcome, so that values and failures
 * are compared in the same way. Stored fixtures are read once with a comma and once with a point
 * as separator, generated day files cover realistic content, and random lines compare two ways of
 * reading the same text.
 */
#include "DayValue.h"

#include "DayFiles.h"
#include "Exceptions.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <cctype>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vellmora {
namespace {

using namespace Qt::Literals::StringLiterals;

// Windows reads day files in its ANSI code page (1252 here): UTF-8's two bytes
// of "°" are two characters there.
#ifdef Q_OS_WIN
const QString kUtf8Degree = u"\u00c2\u00b0"_s;
#else
const QString kUtf8Degree = u"\u00b0"_s;
#endif

// What a call of LoadValue ends with: a value or a failure and its message.
struct Outcome
{
    enum Kind
    {
        Value,
        ConvertError,
        StringListError
    };

    Kind kind = Value;
    // Stays 0 for a failure, as the message stays empty for a value, because the defaulted
    // comparison looks at all three members. It is exact, without tolerance, so expected fractions
    // are written as long double literals such as 4711.261L.
    long double value = 0;
    QString message;

    friend bool operator==(const Outcome &, const Outcome &) = default;
    friend void PrintTo(const Outcome &o, std::ostream *out)
    {
        // Indexed by Kind, so the texts have to keep the order of the enumerators.
        static const char *const kinds[] = {"value", "EConvertError", "EStringListError"};
        *out << kinds[o.kind] << ' ';
        if (o.kind == Value)
            *out << o.value;
        else
            PrintTo(o.message, out);
    }
};

Outcome value(long double v)
{
    return {Outcome::Value, v, {}};
}

Outcome convertError(const QString &message)
{
    return {Outcome::ConvertError, 0, message};
}

// The message for a bad number in a message log. Data files have their own wording in
// extendedError, so a mix-up of the two conversions shows in the tests.
Outcome floatError(const QString &text)
{
    return convertError(u'\'' + text + u"' is not a valid floating point value"_s);
}

Outcome extendedError(const QString &text)
{
    return convertError(u'\'' + text +
                        u"' is not a valid floating point value for Extended type"_s);
}

// Index 2 is the third field. A data line holding only "no error" splits at the blank into two
// fields and has none.
const Outcome kListIndexError{Outcome::StringListError, 0, u"List index out of bounds (2)"_s};

Outcome load(const QString &path, QChar separator)
{
    // Only the two conversion failures become an Outcome. Any other exception leaves this function
    // and fails the test that called it.
    try {
        return value(LoadValue(path, FormatSettings{separator}));
    } catch (const EConvertError &error) {
        return convertError(error.message());
    } catch (const EStringListError &error) {
        return {Outcome::StringListError, 0, error.message()};
    }
}

struct LoadCase
{
    const char *fixture; // below tests/data/dayvalue
    // The two outcomes differ where a message quotes the number, since it shows the separator of
    // the locale: '17,25 m3' in one and '17.25 m3' in the other.
    Outcome inCommaLocale;
    Outcome inPointLocale;

    friend void PrintTo(const LoadCase &c, std::ostream *out) { *out << c.fixture; }
};

LoadCase sameInBoth(const char *fixture, const Outcome &outcome)
{
    return {fixture, outcome, outcome};
}

std::string fixtureName(const testing::TestParamInfo<LoadCase> &param)
{
    // Dots are not allowed in test names, so "data_empty.csv" becomes "data_empty_csv". Two
    // fixtures must not differ in such characters alone, or their names would clash.
    std::string name = param.param.fixture;
    for (char &c : name) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can have.
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

class LoadValueFixtures : public testing::TestWithParam<LoadCase>
{};

TEST_P(LoadValueFixtures, answersTheLastValueOrFails)
{
    const LoadCase &c = GetParam();
    const QString path = test::fixturePath(u"dayvalue/"_s + QLatin1StringView(c.fixture));
    // Both calls read the same file, so the separator is the only thing that can make the results
    // differ.
    EXPECT_EQ(load(path, u','), c.inCommaLocale) << "in a \",\" locale";
    EXPECT_EQ(load(path, u'.'), c.inPointLocale) << "in a \".\" locale";
}

// A file without a matching line gives 0 and no failure. The last matching line wins with either
// line ending and also when the final one is missing. The number's decimal point is changed to the
// locale's separator before it is converted, as the quoted text "4711,253" in the comma locale
// shows.
INSTANTIATE_TEST_SUITE_P(
    DataFiles, LoadValueFixtures,
    testing::Values(sameInBoth("data_empty.csv", value(0)),
                    // Only "no error" in these letters and this case matches.
                    sameInBoth("data_no_match.csv", value(0)),
                    sameInBoth("data_last_wins.csv", value(4711.261L)),
                    sameInBoth("data_last_wins_lf.csv", value(4711.261L)),
                    sameInBoth("data_last_wins_no_final_eol.csv", value(4711.261L)),
                    // The device's decimal point reads in either locale.
                    sameInBoth("data_fraction.csv", value(1234.5L)),
                    sameInBoth("data_whole.csv", value(1234)),
                    // Date and time separated by a blank are two fields.
                    sameInBoth("data_date_blank_time.csv", value(1234.5L)),
                    // A thousands comma cuts the value.
                    sameInBoth("data_thousands.csv", value(1)),
                    // The blank inside "no error" separates fields too.
                    sameInBoth("data_no_error_only.csv", kListIndexError),
                    sameInBoth("data_number_no_error.csv", extendedError(u"error"_s)),
                    sameInBoth("data_point_only.csv", value(0)),
                    sameInBoth("data_quoted_status.csv", value(1.5L)),
                    sameInBoth("data_unquoted_status.csv", extendedError(u"error"_s)),
                    // The first invalid value ends the call; later valid ones are not read.
                    sameInBoth("data_invalid_then_valid.csv", extendedError(u"n/a"_s)),
                    sameInBoth("data_nul_after_number.csv", value(4711.253L)),
                    // One line UTF-8, one Windows-1252.
                    sameInBoth("data_non_ascii.csv", value(4711.257L)),
                    LoadCase{"data_non_ascii_invalid.csv",
                             extendedError(u"4711,253"_s + kUtf8Degree),
                             extendedError(u"4711.253"_s + kUtf8Degree)},
                    // Only ".csv" exactly is a data file; this is read as a message log.
                    sameInBoth("DATA_CAPITALS.CSV", value(0))),
    fixtureName);

// The text after the value mark is converted as a whole, so a unit or a second mark inside it
// makes it invalid instead of being cut off. Spaces around the number are accepted but a tab is
// not. An empty value text fails and does not count as 0.
INSTANTIATE_TEST_SUITE_P(
    MessageLogs, LoadValueFixtures,
    testing::Values(sameInBoth("log_basic.txt", value(17.25L)),
                    sameInBoth("log_whole.txt", value(17)),
                    sameInBoth("log_last_wins.txt", value(17.5L)),
                    // Spaces around the number belong to the value text and are allowed.
                    sameInBoth("log_blanks.txt", value(17.25L)),
                    LoadCase{"log_tab.txt", floatError(u"\t17,25"_s), floatError(u"\t17.25"_s)},
                    LoadCase{"log_unit.txt", floatError(u"17,25 m3"_s), floatError(u"17.25 m3"_s)},
                    sameInBoth("log_error_before_value.txt", floatError(u""_s)),
                    sameInBoth("log_second_value_after.txt", value(17.25L)),
                    LoadCase{"log_second_value_between.txt", floatError(u"17,25 Value: 18"_s),
                             floatError(u"17.25 Value: 18"_s)},
                    sameInBoth("log_exponent.txt", value(1500)),
                    sameInBoth("log_exponent_without_digits.txt", value(2)),
                    sameInBoth("log_no_match.txt", value(0)),
                    sameInBoth("log_nul_after_number.txt", value(17.25L)),
                    sameInBoth("log_invalid_then_valid.txt", floatError(u"---"_s))),
    fixtureName);

struct RealisticCase
{
    const char *name;
    char16_t separator;
};

class LoadValueRealistic : public testing::TestWithParam<RealisticCase>
{};

TEST_P(LoadValueRealistic, readsADayOfDeviceFiles)
{
    test::TempDir dir;
    const QDate day(2026, 12, 15);
    // The same day and shape have to go into both files, and lastValue works out the expected
    // number from that shape.
    const test::DayFileShape shape;
    const FormatSettings fs{GetParam().separator};

    const QString data = dir.write(u"data_2026-12-15.csv"_s, test::dataFile(day, shape));
    const QString log = dir.write(u"log_2026-12-15.txt"_s, test::messageLog(day, shape));
    // The cast is there because the macro compares doubles; it allows a difference of four units
    // in the last place.
    EXPECT_DOUBLE_EQ(static_cast<double>(LoadValue(data, fs)), test::lastValue(shape));
    EXPECT_DOUBLE_EQ(static_cast<double>(LoadValue(log, fs)), test::lastValue(shape));
}

// The third separator is not an ASCII character, so it also shows that the separator is not
// narrowed to one byte.
INSTANTIATE_TEST_SUITE_P(Locales, LoadValueRealistic,
                         testing::Values(RealisticCase{"comma", u','}, RealisticCase{"point", u'.'},
                                         RealisticCase{"arabic", u'\u066b'}),
                         [](const testing::TestParamInfo<RealisticCase> &param) {
                             return param.param.name;
                         });

// ASCII lines are read straight from their bytes, other lines decoded. A NUL
// hides from the rules whatever follows it, so a line and the same line with
// a NUL and a non-ASCII letter appended must end alike.
struct Tokens
{
    const char *name;
    // Views with a length, because a token can be a single NUL, which would be an empty text as a
    // plain C string. A token listed twice is drawn more often.
    std::vector<std::string_view> tokens;
    // The ending of the file name decides whether a line is read as a data line or as a log line.
    const char *extension;

    friend void PrintTo(const Tokens &t, std::ostream *out) { *out << t.name; }
};

class LoadValueBytesAndText : public testing::TestWithParam<Tokens>
{};

TEST_P(LoadValueBytesAndText, endAlike)
{
    const Tokens &param = GetParam();
    test::TempDir dir;
    const QString extension = QLatin1StringView(param.extension);
    std::uint32_t seed = 4711;
    // Answers a number from 0 to n - 1, so n must not be 0. The seed is captured by reference and
    // moves on with each call; its fixed start makes every run build the same lines. The lowest
    // eight bits are dropped because they vary least in this kind of generator.
    const auto random = [&seed](std::size_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 400; ++round) {
        QByteArray line;
        // From 0 to 8 tokens; with none the line is blank.
        const std::size_t count = random(9);
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view token = param.tokens[random(param.tokens.size())];
            line.append(token.data(), static_cast<qsizetype>(token.size()));
        }
        const QString ascii = dir.write(u"ascii"_s + extension, line + "\r\n");
        // The length is given because the text starts with a NUL, at which QByteArray would
        // otherwise stop. The five bytes are the NUL, two for the letter, and the line ending.
        const QString decoded =
            dir.write(u"decoded"_s + extension, line + QByteArray("\0\xc3\xa4\r\n", 5));
        for (const QChar separator : {u'.', u','}) {
            // Failures are compared by their message too. The line is printed, as the files
            // themselves are replaced in the next round.
            ASSERT_EQ(load(ascii, separator), load(decoded, separator))
                << line.toStdString() << " with separator " << char(separator.unicode());
        }
    }
}

using namespace std::string_view_literals;

// The tokens are pieces of valid lines mixed with separators, quotes, signs and unfinished
// exponents. 1e500 is too large for a double but not for an 80-bit long double, while 1e4999 is
// too large for both.
INSTANTIATE_TEST_SUITE_P(
    Lines, LoadValueBytesAndText,
    testing::Values(Tokens{"dataFile",
                           {"no error"sv, "no error"sv, "2026-12-15"sv, "T00:01:00"sv, "4711.253"sv,
                            "1,234.5"sv,  "."sv,        ","sv,          ","sv,         ";"sv,
                            " "sv,        "\t"sv,       "\""sv,         "\"\""sv,      "e"sv,
                            "E5"sv,       "-"sv,        "+"sv,          "12.5e3"sv,    "1e500"sv,
                            "1e4999"sv,   "1e-4999"sv,  "x"sv,          "\0"sv,        "0"sv},
                           ".csv"},
                    Tokens{"messageLog",
                           {"Value: "sv, "Value: "sv, " Error: no error"sv, " Error: no error"sv,
                            "17.25"sv, " "sv, "\t"sv, "1.5E3"sv, "2e"sv, "-"sv, "."sv, ","sv,
                            "m3"sv, "\0"sv, "x"sv, "1e4999"sv, "Value: 18"sv},
                           ".txt"}),
    [](const testing::TestParamInfo<Tokens> &param) { return param.param.name; });

TEST(LoadValue, passesTheLineReadersFailureOn)
{
    test::TempDir dir;
    try {
        // The file is never written, so opening it must fail. The exception is caught by hand
        // because its code and message are checked, not just its type.
        LoadValue(dir.file(u"data_2026-12-15.csv"_s), FormatSettings{u','});
        // Without this line a call that returned normally would let the test pass.
        ADD_FAILURE() << "no failure";
    } catch (const EInOutError &error) {
        EXPECT_EQ(error.ErrorCode(), 2);
        EXPECT_EQ(error.message(), u"The specified file was not found"_s);
    }
}

} // namespace
} // namespace vellmora
