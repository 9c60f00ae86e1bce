#include "NumberConversion.h"

#include "Exceptions.h"

#include <QString>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

namespace vellmora {

namespace {

// Exponent digits are taken only while the exponent is below this; a digit
// left over after it makes the text invalid.
constexpr int kExponentBound = 500;

constexpr int kSignificandBits = std::numeric_limits<long double>::digits;

// Up to these bounds both the digits and the power of ten are exact in long
// double, so one multiplication or division rounds once, to nearest.
constexpr int kExactDigits = kSignificandBits >= 64 ? 19 : 15;
constexpr int kExactPower = kSignificandBits >= 64 ? 27 : 22;

constexpr std::array<long double, kExactPower + 1> kPowersOfTen = [] {
    std::array<long double, kExactPower + 1> powers{};
    long double power = 1;
    for (long double &entry : powers) {
        entry = power;
        power *= 10;
    }
    return powers;
}();

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

int digitValue(QChar c)
{
    return c.unicode() - u'0';
}

// A number text taken apart: the digits before and after the separator and
// the exponent as written.
struct DecimalText
{
    bool negative = false;
    QStringView integerDigits;
    QStringView fractionDigits;
    int exponent = 0;
};

qsizetype skipSpaces(QStringView s, qsizetype i)
{
    while (i < s.size() && s[i] == u' ')
        ++i;
    return i;
}

qsizetype skipDigits(QStringView s, qsizetype i)
{
    while (i < s.size() && isDigit(s[i]))
        ++i;
    return i;
}

bool readSign(QStringView s, qsizetype &i)
{
    if (i >= s.size() || (s[i] != u'+' && s[i] != u'-'))
        return false;
    return s[i++] == u'-';
}

std::optional<DecimalText> scan(QStringView s, QChar separator)
{
    DecimalText text;
    qsizetype i = skipSpaces(s, 0);
    text.negative = readSign(s, i);

    const qsizetype integerStart = i;
    i = skipDigits(s, i);
    text.integerDigits = s.sliced(integerStart, i - integerStart);
    bool hasMantissa = i > integerStart;
    if (i < s.size() && s[i] == separator) {
        const qsizetype fractionStart = ++i;
        i = skipDigits(s, i);
        text.fractionDigits = s.sliced(fractionStart, i - fractionStart);
        hasMantissa = true; // the separator alone reads as 0
    }
    if (!hasMantissa)
        return std::nullopt;

    if (i < s.size() && (s[i] == u'E' || s[i] == u'e')) {
        ++i;
        const bool negativeExponent = readSign(s, i);
        int exponent = 0;
        while (i < s.size() && isDigit(s[i]) && exponent < kExponentBound)
            exponent = exponent * 10 + digitValue(s[i++]);
        text.exponent = negativeExponent ? -exponent : exponent;
    }

    i = skipSpaces(s, i);
    // A NUL ends the text; nothing above takes one.
    if (i < s.size() && s[i] != u'\0')
        return std::nullopt;
    return text;
}

// Multiplies a decimal digit string by 2^power, exactly.
void multiplyByPowerOfTwo(std::string &digits, int power)
{
    while (power > 0) {
        const int step = power < 16 ? power : 16;
        unsigned carry = 0;
        for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
            const unsigned value = (static_cast<unsigned>(*it - '0') << step) + carry;
            *it = static_cast<char>('0' + value % 10);
            carry = value / 10;
        }
        for (; carry > 0; carry /= 10)
            digits.insert(digits.begin(), static_cast<char>('0' + carry % 10));
        power -= step;
    }
}

// Converts digits * 10^exponent10, correctly rounded: nothing when the value
// overflows, the subnormal or 0 when it is too small. from_chars ignores the
// locale, unlike strtold.
std::optional<long double> convertDigits(std::string digits, std::int64_t exponent10)
{
    const auto parse = [&](long double &value) {
        std::string text = digits;
        char exponentText[24] = {'e'};
        const auto written =
            std::to_chars(exponentText + 1, exponentText + sizeof exponentText, exponent10);
        text.append(exponentText, written.ptr);
        return std::from_chars(text.data(), text.data() + text.size(), value).ec;
    };

    long double value = 0;
    const std::errc error = parse(value);
    if (error == std::errc{})
        return value;
    // The leading digit stands at 10^(magnitude - 1).
    const auto magnitude = static_cast<std::int64_t>(digits.size()) + exponent10;
    if (error != std::errc::result_out_of_range || magnitude > 0)
        return std::nullopt;

    // Too small to be normal: scaled by 2^bits it is normal again, and scaling
    // back rounds to the subnormal's fewer bits. What stays too small even
    // scaled is below half the smallest subnormal and rounds to 0.
    multiplyByPowerOfTwo(digits, kSignificandBits);
    if (parse(value) != std::errc{})
        return 0.0L;
    return std::ldexp(value, -kSignificandBits);
}

std::optional<long double> valueOf(const DecimalText &text)
{
    const qsizetype integerCount = text.integerDigits.size();
    const qsizetype total = integerCount + text.fractionDigits.size();
    const auto digitAt = [&](qsizetype k) {
        return k < integerCount ? text.integerDigits[k] : text.fractionDigits[k - integerCount];
    };

    qsizetype first = 0;
    while (first < total && digitAt(first) == u'0')
        ++first;
    qsizetype last = total;
    while (last > first && digitAt(last - 1) == u'0')
        --last;
    const long double sign = text.negative ? -1.0L : 1.0L;
    if (first == last)
        return sign * 0.0L;

    // The significant digits as an integer, scaled by 10^exponent10.
    const std::int64_t exponent10 =
        std::int64_t{text.exponent} - text.fractionDigits.size() + (total - last);
    const qsizetype count = last - first;

    if (count <= kExactDigits && exponent10 >= -kExactPower && exponent10 <= kExactPower) {
        std::uint64_t significand = 0;
        for (qsizetype k = first; k < last; ++k)
            significand = significand * 10 + static_cast<std::uint64_t>(digitValue(digitAt(k)));
        const auto value = static_cast<long double>(significand);
        const long double power = kPowersOfTen[static_cast<std::size_t>(std::abs(exponent10))];
        return sign * (exponent10 < 0 ? value / power : value * power);
    }

    std::string digits;
    digits.reserve(static_cast<std::size_t>(count));
    for (qsizetype k = first; k < last; ++k)
        digits.push_back(static_cast<char>('0' + digitValue(digitAt(k))));
    const std::optional<long double> value = convertDigits(std::move(digits), exponent10);
    if (!value)
        return std::nullopt;
    return sign * *value;
}

} // namespace

std::optional<long double> TryStrToFloat(QStringView s, const FormatSettings &fs)
{
    const std::optional<DecimalText> text = scan(s, fs.DecimalSeparator);
    if (!text)
        return std::nullopt;
    return valueOf(*text);
}

long double StrToFloat(QStringView s, const FormatSettings &fs)
{
    if (const std::optional<long double> value = TryStrToFloat(s, fs))
        return *value;
    throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(s));
}

long double ExtendedParse(QStringView s, const FormatSettings &fs)
{
    if (const std::optional<long double> value = TryStrToFloat(s, fs))
        return *value;
    throw EConvertError(QStringLiteral("'%1' is not a valid floating point value for %2 type")
                            .arg(s, QLatin1StringView("Extended")));
}

} // namespace vellmora
