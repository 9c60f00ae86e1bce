#pragma once

#include "ConsumptionSeries.h"

#include <QString>

namespace vellmora {

class IniFile;

// The readings of the history file and its archive, with the settings file's
// tariffs and reading rules: the consumption as the chart, the report and
// publishing count it.
// Raises the line reader's EInOutError when the history cannot be read, and
// EConvertError for a broken tariff or rule.
ConsumptionSeries ReadHistorySeries(const IniFile &ini, const QString &historyFile);

} // namespace vellmora
