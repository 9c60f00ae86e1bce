#include "HistorySeries.h"

#include "EnergySettingsFile.h"
#include "IniFile.h"
#include "MeterReadings.h"
#include "ReadingRulesFile.h"

namespace vellmora {

ConsumptionSeries ReadHistorySeries(const IniFile &ini, const QString &historyFile)
{
    // The settings first: a broken one is told before a large history is read.
    EnergySettings energy = readEnergySettings(ini);
    const ReadingRules rules = readReadingRules(ini);
    return ConsumptionSeries(ReadWholeHistory(historyFile), std::move(energy), rules);
}

} // namespace vellmora
