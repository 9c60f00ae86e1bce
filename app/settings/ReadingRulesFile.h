#pragma once

#include "ReadingCheck.h"

namespace vellmora {

class IniFile;

// [READINGS] MaxPerDay, the largest plausible rise in m³ per day, with a
// decimal point or comma; 0 checks no rise. A missing or empty key leaves
// the default that adapts to the history. A value that is no number of 0 or
// more raises EConvertError naming the file, the section, the key and the
// value.
ReadingRules readReadingRules(const IniFile &ini);

} // namespace vellmora
