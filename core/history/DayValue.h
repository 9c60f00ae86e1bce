#pragma once

#include "FormatSettings.h"

#include <QString>

namespace vellmora {

// The meter value of a downloaded day file: the value of its last line that
// carries one, 0 when none does. A path whose extension is exactly ".csv" is
// a day data file (value in the third field of a line that says "no error"),
// any other a day message log (value between "Value: " and
// " Error: no error"). The first invalid value ends the call with
// EConvertError, a data line of fewer than three fields with
// EStringListError; the line reader's failures pass unchanged.
long double LoadValue(const QString &pFileName, const FormatSettings &formatSettings);

class LineReader;

enum class DayFileKind
{
    Data,       // data_YYYY-MM-DD.csv
    MessageLog, // log_YYYY-MM-DD.txt
};

// The same on the lines of a reader that is already open, read to its end.
long double LoadValue(LineReader &reader, DayFileKind kind, const FormatSettings &formatSettings);

} // namespace vellmora
