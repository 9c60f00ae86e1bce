#include "NumberConversion.h"

#include "DecimalConversion.h"
#include "Exceptions.h"

#include <QString>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

namespace vellmora {

namespace {

// Exponent digits are taken only while the exponent is below this; a digit
// left over after it makes the text invalid.
constexpr int kExponentBound = 500;

constexpr int kSignificandBits = std::numeric_limits<long double>::digits;

// Up to these bounds both the digits and the power of ten are exact in long
// double.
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

// The characters of text as Unicode code units, for UTF-16 and Latin-1 alike.
char16_t code(char16_t c)
{
    return c;
}

char16_t code(char c)
{
    return static_cast<unsigned char>(c);
}

template <typename Char> bool isDigit(Char c)
{
    return code(c) >= u'0' && code(c) <= u'9';
}

template <typename Char> int digitValue(Char c)
{
    return code(c) - u'0';
}

// A number text taken apart: the digits before and after the separator and
// the exponent as written.
template <typename Char> struct DecimalText
{
    bool negative = false;
    std::basic_string_view<Char> integerDigits;
    std::basic_string_view<Char> fractionDigits;
    int exponent = 0;
};

// The scanner's place in the text; a NUL ends the text like its end.
template <typename Char> class Cursor
{
public:
    explicit Cursor(std::basic_string_view<Char> text) : m_text(text) {}

    bool atEnd() const { return m_pos == m_text.size() || m_text[m_pos] == Char{}; }
    bool at(char16_t c) const { return !atEnd() && code(m_text[m_pos]) == c; }
    bool atDigit() const { return !atEnd() && isDigit(m_text[m_pos]); }
    Char take() { return m_text[m_pos++]; }
    std::size_t pos() const { return m_pos; }
    std::basic_string_view<Char> since(std::size_t start) const
    {
        return m_text.substr(start, m_pos - start);
    }

    void skipSpaces()
    {
        while (at(u' '))
            ++m_pos;
    }
    void skipDigits()
    {
        while (atDigit())
            ++m_pos;
    }
    bool takeSign() // true for "-"
    {
        if (!at(u'+') && !at(u'-'))
            return false;
        return code(take()) == u'-';
    }

private:
    std::basic_string_view<Char> m_text;
    std::size_t m_pos = 0;
};

template <typename Char>
std::optional<DecimalText<Char>> scan(std::basic_string_view<Char> s, char16_t separator)
{
    DecimalText<Char> text;
    Cursor<Char> cursor(s);
    cursor.skipSpaces();
    text.negative = cursor.takeSign();

    const std::size_t integerStart = cursor.pos();
    cursor.skipDigits();
    text.integerDigits = cursor.since(integerStart);
    bool hasMantissa = !text.integerDigits.empty();
    if (cursor.at(separator)) {
        cursor.take();
        const std::size_t fractionStart = cursor.pos();
        cursor.skipDigits();
        text.fractionDigits = cursor.since(fractionStart);
        hasMantissa = true; // the separator alone reads as 0
    }
    if (!hasMantissa)
        return std::nullopt;

    if (cursor.at(u'E') || cursor.at(u'e')) {
        cursor.take();
        const bool negativeExponent = cursor.takeSign();
        int exponent = 0;
        while (cursor.atDigit() && exponent < kExponentBound)
            exponent = exponent * 10 + digitValue(cursor.take());
        text.exponent = negativeExponent ? -exponent : exponent;
    }

    // A digit left over after the exponent bound fails here too.
    cursor.skipSpaces();
    if (!cursor.atEnd())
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
// overflows, the subnormal or 0 when it is too small.
std::optional<long double> convertDigits(std::string digits, std::int64_t exponent10)
{
    const auto parse = [&](long double &value) {
        std::string text = digits;
        char exponentText[24] = {'e'};
        const auto written =
            std::to_chars(exponentText + 1, exponentText + sizeof exponentText, exponent10);
        text.append(exponentText, written.ptr);
        return platform::parseDecimal(text, value);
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

// All digits as one integer are scaled by ten to this power.
template <typename Char> std::int64_t decimalExponent(const DecimalText<Char> &text)
{
    return text.exponent - static_cast<std::int64_t>(text.fractionDigits.size());
}

// Whether the digits and their power of ten are both exact in long double:
// then one multiplication or division gives the value, always in range.
template <typename Char> bool isExact(const DecimalText<Char> &text)
{
    const std::size_t count = text.integerDigits.size() + text.fractionDigits.size();
    const std::int64_t power = decimalExponent(text);
    return count <= std::size_t{kExactDigits} && power >= -kExactPower && power <= kExactPower;
}

template <typename Char> std::optional<long double> valueOf(const DecimalText<Char> &text)
{
    const auto withSign = [&](long double value) { return text.negative ? -value : value; };
    const std::int64_t exponent10 = decimalExponent(text);

    if (isExact(text)) {
        std::uint64_t significand = 0;
        for (const Char c : text.integerDigits)
            significand = significand * 10 + static_cast<std::uint64_t>(digitValue(c));
        for (const Char c : text.fractionDigits)
            significand = significand * 10 + static_cast<std::uint64_t>(digitValue(c));
        const auto value = static_cast<long double>(significand);
        const long double power = kPowersOfTen[static_cast<std::size_t>(std::abs(exponent10))];
        return withSign(exponent10 < 0 ? value / power : value * power);
    }

    std::string digits;
    digits.reserve(text.integerDigits.size() + text.fractionDigits.size());
    for (const auto part : {text.integerDigits, text.fractionDigits}) {
        for (const Char c : part) {
            if (!digits.empty() || c != Char('0')) // no leading zeros
                digits.push_back(static_cast<char>(code(c)));
        }
    }
    if (digits.empty())
        return withSign(0.0L);
    const std::optional<long double> value = convertDigits(std::move(digits), exponent10);
    if (!value)
        return std::nullopt;
    return withSign(*value);
}

template <typename Char>
std::optional<long double> tryConvert(std::basic_string_view<Char> s, const FormatSettings &fs)
{
    const std::optional<DecimalText<Char>> text = scan(s, fs.DecimalSeparator.unicode());
    if (!text)
        return std::nullopt;
    return valueOf(*text);
}

template <typename Char> bool isFloat(std::basic_string_view<Char> s, const FormatSettings &fs)
{
    const std::optional<DecimalText<Char>> text = scan(s, fs.DecimalSeparator.unicode());
    return text && (isExact(*text) || valueOf(*text).has_value());
}

std::u16string_view utf16(QStringView s)
{
    return {s.utf16(), static_cast<std::size_t>(s.size())};
}

std::string_view latin1(QLatin1StringView s)
{
    return {s.data(), static_cast<std::size_t>(s.size())};
}

} // namespace

std::optional<long double> TryStrToFloat(QStringView s, const FormatSettings &fs)
{
    return tryConvert(utf16(s), fs);
}

std::optional<long double> TryStrToFloat(QLatin1StringView s, const FormatSettings &fs)
{
    return tryConvert(latin1(s), fs);
}

bool IsFloat(QLatin1StringView s, const FormatSettings &fs)
{
    return isFloat(latin1(s), fs);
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
