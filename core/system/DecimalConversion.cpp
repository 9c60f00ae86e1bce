#include "DecimalConversion.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <cerrno>
#include <cstdlib>
#include <string>
#else
#include <charconv>
#endif

namespace vellmora::platform {

std::errc parseDecimal(std::string_view text, long double &value)
{
#ifdef Q_OS_WIN
    // MinGW's libstdc++ reads long double through double and loses 11 bits;
    // MinGW-w64's own strtold is David Gay's, exact for the 64-bit
    // significand. The text has no decimal point, so the locale cannot matter.
    const std::string terminated(text);
    char *end = nullptr;
    errno = 0;
    const long double result = __mingw_strtold(terminated.c_str(), &end);
    if (end != terminated.c_str() + terminated.size())
        return std::errc::invalid_argument;
    if (errno == ERANGE)
        return std::errc::result_out_of_range;
    value = result;
    return std::errc{};
#else
    // Unlike strtold, from_chars ignores the locale.
    return std::from_chars(text.data(), text.data() + text.size(), value).ec;
#endif
}

} // namespace vellmora::platform
