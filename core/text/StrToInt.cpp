/*
 * Reads a 32-bit signed integer from decimal or prefixed hexadecimal text. StrToInt strips leading
 * spaces and one sign, then startsWithHexPrefix picks readHex or readDecimal, which must consume
 * the whole rest, so a trailing blank makes the text invalid. Both yield an unsigned magnitude,
 * and the sign is applied last.
 */
#include "StrToInt.h"

#include "Exceptions.h"

#include <QString>
#include <cstdint>
#include <limits>
#include <optional>

namespace vellmora {

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The magnitude of the hexadecimal digits, as a 32-bit pattern.
std::optional<std::uint32_t> readHex(QStringView digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    std::uint32_t value = 0;
    for (const QChar c : digits) {
        const int digit = hexDigit(c);
        // Checked before the shift, which would push a set top digit out; leading zeros pass in
        // any number.
        if (digit < 0 || value > 0x0FFF'FFFFu)
            return std::nullopt;
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return value;
}

// The magnitude of the decimal digits, up to 2^31 so that "-2147483648" fits.
std::optional<std::uint32_t> readDecimal(QStringView digits)
{
    constexpr std::uint32_t limit = 0x8000'0000u;
    if (digits.isEmpty())
        return std::nullopt;
    std::uint32_t value = 0;
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        if (u < u'0' || u > u'9')
            return std::nullopt;
        const auto digit = static_cast<std::uint32_t>(u - u'0');
        // Tests value * 10 + digit against the limit without overflowing: after 214748364 a digit
        // 8 passes, a 9 does not.
        if (value > (limit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// prefixLength is set only when the answer is true. A lone "0" is no prefix and stays decimal.
bool startsWithHexPrefix(QStringView text, qsizetype &prefixLength)
{
    if (text.startsWith(u'$') || text.startsWith(u'x') || text.startsWith(u'X')) {
        prefixLength = 1;
        return true;
    }
    if (text.startsWith(u"0x") || text.startsWith(u"0X")) {
        prefixLength = 2;
        return true;
    }
    return false;
}

} // namespace

qint32 StrToInt(QStringView s)
{
    QStringView rest = s;
    while (rest.startsWith(u' '))
        rest = rest.sliced(1);
    bool negative = false;
    if (rest.startsWith(u'+') || rest.startsWith(u'-')) {
        negative = rest.front() == u'-';
        rest = rest.sliced(1);
    }

    std::optional<std::uint32_t> magnitude;
    qsizetype prefixLength = 0;
    if (startsWithHexPrefix(rest, prefixLength)) {
        magnitude = readHex(rest.sliced(prefixLength));
    } else {
        magnitude = readDecimal(rest);
        // readDecimal lets 2147483648 through for the negative case, so without a minus it is
        // refused here. Hexadecimal skips this check: "$FFFFFFFF" is -1.
        if (magnitude && !negative && *magnitude > std::numeric_limits<qint32>::max())
            magnitude.reset();
    }
    if (!magnitude)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(s));

    // Two's complement: a hexadecimal pattern with its top bit set is negative,
    // and negating wraps, so "-$FFFFFFFF" is 1 and "-2147483648" stays itself.
    const std::uint32_t pattern = negative ? 0u - *magnitude : *magnitude;
    return static_cast<qint32>(pattern);
}

} // namespace vellmora
