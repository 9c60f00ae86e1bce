#pragma once

#include <QDate>

namespace vellmora::demo {

// The demo house's gas meter: little use in summer, much in winter, a little
// more at weekends, and some day-to-day noise; the same on every start.

// The gas used on day, in m³.
double dailyUse(QDate day);

// The meter value at the end of day: 4711 m³ at the end of 1 January 2020.
double meterValue(QDate day);

} // namespace vellmora::demo
