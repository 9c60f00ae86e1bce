#pragma once

#include <QStringView>
#include <QtGlobal>

namespace vellmora {

// Reads s as a 32-bit signed integer: spaces before it, an optional "+" or
// "-", then decimal digits, or hexadecimal digits after "$", "x", "X", "0x"
// or "0X" taken as a 32-bit two's-complement pattern (up to FFFFFFFF).
// Anything else, nothing at all, or a decimal number outside the 32-bit
// range raises EConvertError "'s' is not a valid integer value".
qint32 StrToInt(QStringView s);

} // namespace vellmora
