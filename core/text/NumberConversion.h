#pragma once

#include "FormatSettings.h"

#include <QString>
#include <QStringView>
#include <optional>

namespace vellmora {

// Reads a decimal number in the locale's format: blanks (spaces only) around
// it, an optional sign, digits with fs.DecimalSeparator, an optional exponent.
// The text ends at its end or at its first NUL. Thousands separators, other
// blanks, INF and NAN are not numbers. The value is rounded to nearest; a
// value beyond the range of long double is no number, one too small for it
// becomes subnormal or 0. Answers nothing when s is no number.
std::optional<long double> TryStrToFloat(QStringView s, const FormatSettings &fs);
// The same for 8-bit text, each byte one character.
std::optional<long double> TryStrToFloat(QLatin1StringView s, const FormatSettings &fs);

// Whether TryStrToFloat answers a value for s, found without working the
// value out where that can be spared.
bool IsFloat(QLatin1StringView s, const FormatSettings &fs);

// TryStrToFloat, raising EConvertError "'s' is not a valid floating point
// value" when s is no number.
long double StrToFloat(QStringView s, const FormatSettings &fs);

// The same conversion, raising EConvertError "'s' is not a valid floating
// point value for Extended type" when s is no number.
long double ExtendedParse(QStringView s, const FormatSettings &fs);

} // namespace vellmora
