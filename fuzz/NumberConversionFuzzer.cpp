// The number conversion on arbitrary text, in a "," and a "." locale: a value
// or the documented EConvertError, and its 8-bit and UTF-16 forms agree.
#include "Exceptions.h"
#include "FuzzSupport.h"
#include "NumberConversion.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace vellmora;
    // Latin-1 maps each byte to the character of the same number, so both forms hold the same
    // text.
    const QLatin1StringView latin1(reinterpret_cast<const char *>(data),
                                   static_cast<qsizetype>(size));
    const QString text = latin1.toString();

    for (const char16_t separator : {u',', u'.'}) {
        FormatSettings fs;
        fs.DecimalSeparator = separator;
        const std::optional<long double> value = TryStrToFloat(text, fs);
        // Two empty optionals count as equal. A NaN would be reported here, as it differs even
        // from itself.
        if (value != TryStrToFloat(latin1, fs))
            fuzz::fail("8-bit and UTF-16 conversions differ");
        if (IsFloat(latin1, fs) != value.has_value())
            fuzz::fail("IsFloat disagrees with the conversion");
        if (value && !std::isfinite(*value))
            fuzz::fail("a number beyond the range was accepted");
        // The throwing form must return exactly this value or, where there is none, throw. fail
        // aborts instead of throwing, so the handler below never sees it.
        try {
            if (StrToFloat(text, fs) != value || !value)
                fuzz::fail("StrToFloat differs from TryStrToFloat");
        } catch (const EConvertError &error) {
            if (value || error.message() !=
                             QStringLiteral("'%1' is not a valid floating point value").arg(text))
                fuzz::fail("StrToFloat failed wrongly");
        }
        try {
            (void)ExtendedParse(text, fs);
            // Only acceptance is compared here, not the number that ExtendedParse returns.
            if (!value)
                fuzz::fail("ExtendedParse accepted what TryStrToFloat refused");
        } catch (const EConvertError &error) {
            // Both arguments go into one arg call, so a "%2" within the input text stays as it is;
            // a second call would replace it too.
            if (value || error.message() !=
                             QStringLiteral("'%1' is not a valid floating point value for %2 type")
                                 .arg(text, QStringLiteral("Extended")))
                fuzz::fail("ExtendedParse failed wrongly");
        }
    }
    return 0;
}
