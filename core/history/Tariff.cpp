/*
 * Finds the tariff in force on a day and, through that lookup, works out a day's energy and cost
 * and the advance payments of twelve months.
 */
#include "Tariff.h"

#include <algorithm>

namespace vellmora {

namespace {

constexpr int kMonthsPerYear = 12;

} // namespace

const Tariff *TariffOn(const std::vector<Tariff> &tariffs, QDate day)
{
    // The first tariff starting after day, so the one before it applies; this needs the list
    // sorted by date.
    const auto after = std::upper_bound(tariffs.begin(), tariffs.end(), day,
                                        [](QDate d, const Tariff &t) { return d < t.validFrom; });
    if (after == tariffs.begin())
        return nullptr;
    return &*std::prev(after);
}

std::optional<DayEnergy> DayEnergyOf(const std::vector<Tariff> &tariffs, QDate day,
                                     double cubicMetres)
{
    const Tariff *tariff = TariffOn(tariffs, day);
    if (!tariff)
        return std::nullopt;
    DayEnergy energy;
    energy.kilowattHours = cubicMetres * tariff->calorificValue * tariff->zNumber;
    // The yearly base price falls evenly on 365 or 366 days, even on a day without use.
    energy.cost = energy.kilowattHours * tariff->energyPrice + tariff->basePrice / day.daysInYear();
    return energy;
}

double AdvancePayments(const std::vector<Tariff> &tariffs, QDate firstDay)
{
    double sum = 0;
    for (int month = 0; month < kMonthsPerYear; ++month) {
        // Months before the first tariff add nothing.
        if (const Tariff *tariff = TariffOn(tariffs, firstDay.addMonths(month)))
            sum += tariff->advancePayment.value_or(0);
    }
    return sum;
}

} // namespace vellmora
