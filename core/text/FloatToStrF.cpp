/*
 * Prints a number by working on its decimal digits as text. FloatToStrF takes the sign off,
 * firstDigits turns the magnitude into a digit string and the place of its point, and roundTo
 * shortens that string in place. The choice between zero, scientific and fixed form comes after
 * rounding, because rounding can empty the digits or move the point.
 */
#include "FloatToStrF.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace vellmora {

namespace {

constexpr int kFirstDigits = 18;
constexpr int kPrecision = 8;
constexpr int kDecimals = 2;

// A non-negative value as significant decimal digits ("0"-"9", no leading
// zero) and the count of digits before the decimal point: digits "125" with
// point 1 is 1.25, with point -1 is 0.0125. No digits is zero.
struct Decimal
{
    std::string digits;
    int point = 0;
};

Decimal firstDigits(long double magnitude)
{
    if (magnitude == 0)
        return {};
    // "d.ddddddddddddddddde±x": exact and locale-independent.
    std::array<char, 64> buffer{};
    // The precision counts digits after the point, so the one before it makes up the 18.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                      std::chars_format::scientific, kFirstDigits - 1);
    const std::string_view text(buffer.data(),
                                static_cast<std::size_t>(result.ptr - buffer.data()));
    const std::size_t e = text.find('e');

    Decimal decimal;
    decimal.digits.reserve(kFirstDigits);
    for (const char c : text.substr(0, e)) {
        if (c != '.')
            decimal.digits += c;
    }
    const char *exponentBegin = text.data() + e + 1;
    // std::from_chars takes a "-" but no "+".
    if (*exponentBegin == '+')
        ++exponentBegin;
    int exponent = 0;
    std::from_chars(exponentBegin, text.data() + text.size(), exponent);
    // The exponent belongs to the first digit: 125 is 1.25e+02, which gives point 3.
    decimal.point = exponent + 1;
    return decimal;
}

// Keeps the first count digits, rounding half away from zero.
void roundTo(Decimal &decimal, int count)
{
    if (count >= static_cast<int>(decimal.digits.size()))
        return;
    if (count < 0) {
        decimal = {};
        return;
    }
    // With count 0 the first digit alone decides: 0.005 loses all its digits here and the carry
    // below makes it 0.01.
    const bool up = decimal.digits[static_cast<std::size_t>(count)] >= '5';
    decimal.digits.resize(static_cast<std::size_t>(count));
    if (up) {
        auto it = decimal.digits.rbegin();
        for (; it != decimal.digits.rend() && *it == '9'; ++it)
            *it = '0';
        if (it != decimal.digits.rend()) {
            ++*it;
        } else {
            // Reached when every kept digit was 9 or none was kept: 9.999 becomes "1" with point
            // 2.
            decimal.digits.insert(decimal.digits.begin(), '1');
            ++decimal.point;
        }
    }
    while (!decimal.digits.empty() && decimal.digits.back() == '0')
        decimal.digits.pop_back();
}

// An index below 0 is a zero between the point and the first digit, one past the end a stripped
// trailing zero.
char digitAt(const Decimal &decimal, int index)
{
    return index >= 0 && index < static_cast<int>(decimal.digits.size())
               ? decimal.digits[static_cast<std::size_t>(index)]
               : '0';
}

} // namespace

QString FloatToStrF(long double value, const FormatSettings &fs)
{
    Q_ASSERT(std::isfinite(value));
    Decimal decimal = firstDigits(std::fabs(value));
    // At 1234567.891 the limit of 8 digits wins over 7 + 2, leaving 12345679, printed as
    // 1234567.90.
    if (!decimal.digits.empty())
        roundTo(decimal, std::min(decimal.point + kDecimals, kPrecision));

    QString text;
    if (decimal.digits.empty()) {
        text += u'0';
        text += fs.DecimalSeparator;
        text += QString(kDecimals, u'0');
        return text;
    }
    if (std::signbit(value))
        text += u'-';

    // Tested after rounding: 99999999.5 carries to "1" with point 9 and prints as "1E08".
    if (decimal.point > kPrecision) {
        text += QLatin1Char(decimal.digits.front());
        if (decimal.digits.size() > 1) {
            text += fs.DecimalSeparator;
            text += QLatin1StringView(decimal.digits.data() + 1,
                                      static_cast<qsizetype>(decimal.digits.size() - 1));
        }
        text += u'E';
        text += QString::number(decimal.point - 1).rightJustified(2, u'0');
        return text;
    }

    if (decimal.point <= 0)
        text += u'0';
    for (int i = 0; i < decimal.point; ++i)
        text += QLatin1Char(digitAt(decimal, i));
    text += fs.DecimalSeparator;
    for (int i = 0; i < kDecimals; ++i)
        text += QLatin1Char(digitAt(decimal, decimal.point + i));
    return text;
}

} // namespace vellmora
