// StrToInt on arbitrary text: a value or the documented EConvertError, and
// plain decimal numbers read as what they are.
#include "Exceptions.h"
#include "FuzzSupport.h"
#include "StrToInt.h"

#include <charconv>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace vellmora;
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const QString text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));

    // A plain decimal number with an optional "-" is read like from_chars does.
    std::optional<qint32> decimal;
    const std::size_t start = bytes.find_first_not_of(' ');
    if (start != std::string::npos && bytes.find('\0') == std::string::npos) {
        qint32 value = 0;
        const char *first = bytes.data() + start;
        const char *last = bytes.data() + bytes.size();
        const auto [end, error] = std::from_chars(first, last, value);
        const bool plain = first != last && (*first == '-' || (*first >= '0' && *first <= '9'));
        if (plain && error == std::errc() && end == last)
            decimal = value;
    }

    try {
        const qint32 value = StrToInt(text);
        if (decimal && value != *decimal)
            fuzz::fail("a decimal number read wrongly");
    } catch (const EConvertError &error) {
        if (decimal)
            fuzz::fail("a decimal number refused");
        if (error.message() != QStringLiteral("'%1' is not a valid integer value").arg(text))
            fuzz::fail("the failure's message is wrong");
    }
    return 0;
}
