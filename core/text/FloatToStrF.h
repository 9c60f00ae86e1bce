#pragma once

#include "FormatSettings.h"

#include <QString>

namespace vellmora {

// A value as a value line shows it: fixed form with precision 8 and two
// decimals in the given number format. The value is first cut to its first 18
// significant digits (nearest, ties to even), then rounded half away from
// zero to hundredths but to no more than 8 significant digits. From
// 100,000,000 on the scientific form is used instead ("1,2345679E08"). A value
// that rounds to zero has no sign. The C library is not involved, so the
// user's locale cannot change the text. value is finite: reading a number
// never gives an infinity or a NaN.
QString FloatToStrF(long double value, const FormatSettings &fs);

} // namespace vellmora
