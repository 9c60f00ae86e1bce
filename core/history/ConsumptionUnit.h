#pragma once

namespace vellmora {

// What the consumption chart, its texts and the report count in. Energy and
// cost come from the tariffs; cost in the currency the tariffs' prices are in.
enum class ConsumptionUnit
{
    CubicMetres,
    KilowattHours,
    Cost,
};

// A bar's figure in one unit, split as the chart draws it:
//   const UnitAmount amount = bar.in(ConsumptionUnit::Cost);
//   if (!amount.known) ... draw "no tariff" instead of a bar
struct UnitAmount
{
    double measured = 0; // from days with a reading on the day and the day before
    double spread = 0;   // from days in a gap
    bool known = true;   // false: a day with a consumption has no tariff

    double total() const { return measured + spread; }
    friend bool operator==(const UnitAmount &, const UnitAmount &) = default;
};

} // namespace vellmora
