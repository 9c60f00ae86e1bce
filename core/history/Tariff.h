#pragma once

#include <QDate>
#include <optional>
#include <vector>

namespace vellmora {

// What the gas supplier charges from validFrom on, up to the day before the
// next tariff's date. The figures are those printed on a gas bill.
struct Tariff
{
    QDate validFrom;
    double calorificValue = 0; // kWh per m³, the gas's energy content
    double zNumber = 0;        // the supplier's correction for pressure and temperature
    double energyPrice = 0;    // per kWh
    double basePrice = 0;      // per year
    std::optional<double> advancePayment; // per month; none: no advance payments

    friend bool operator==(const Tariff &, const Tariff &) = default;
};

// The day and month on which each billing year starts: 1 January unless the
// supplier bills from another day. Never 29 February, which most years lack.
struct BillingYearStart
{
    int month = 1;
    int day = 1;

    friend bool operator==(const BillingYearStart &, const BillingYearStart &) = default;
};

// What the settings file says of the bill: the billing year and the tariffs,
// oldest first, no two on the same date.
struct EnergySettings
{
    BillingYearStart billingYearStart;
    std::vector<Tariff> tariffs;

    friend bool operator==(const EnergySettings &, const EnergySettings &) = default;
};

} // namespace vellmora
