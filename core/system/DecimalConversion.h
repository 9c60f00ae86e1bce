#pragma once

#include <string_view>
#include <system_error>

// Decimal text to long double, where the C++ libraries differ in precision.
namespace vellmora::platform {

// Reads text of the form "<digits>e<exponent>" (no leading sign, no separator) into
// value, correctly rounded to long double with its full significand (64 bits
// on x86). Answers std::errc{} and sets value, or result_out_of_range when the
// value overflows or underflows (value then unchanged), as std::from_chars.
std::errc parseDecimal(std::string_view text, long double &value);

} // namespace vellmora::platform
