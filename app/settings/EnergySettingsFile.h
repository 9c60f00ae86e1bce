#pragma once

#include "Tariff.h"

#include <QString>

namespace vellmora {

class IniFile;

// The billing year and the tariffs as the settings file keeps them, so that
// a file per meter carries its own bill:
//
//   [ENERGY]
//   BillingYearStart=10-01
//
//   [TARIFF 2025-10-01]
//   CalorificValue=11.245
//   ZNumber=0.9634
//   EnergyPrice=0.1189
//   BasePrice=156.00
//   AdvancePayment=125.00
//
// AdvancePayment may be left out; the other four keys are required.

// The settings in the file, tariffs oldest first; 1 January and no tariffs
// when the file says nothing of them. A tariff that cannot be read raises
// EConvertError naming the file, the section and the key: a missing key, a
// value that is no number, a negative price, a calorific value or Z-number
// of 0 or less, a section date that is no date, two tariffs of one date, a
// billing year start that is not a day of every year.
EnergySettings readEnergySettings(const IniFile &ini);

// Replaces the billing year start and all tariff sections, and keeps every
// other section and key as it is, in one atomic replace of the file. Raises
// EIniFileException as IniFile::update does.
void writeEnergySettings(IniFile &ini, const EnergySettings &settings);

} // namespace vellmora
