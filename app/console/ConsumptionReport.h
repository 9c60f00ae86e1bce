#pragma once

#include "ConsumptionSeries.h"
#include "FormatSettings.h"

#include <QDate>
#include <QString>
#include <functional>

namespace vellmora {

struct CommandLine;

// What `Vellmora --report` prints: the header "Period;m3;kWh;Cost", then a
// line per period of by that has a day with a consumption from from to to
// (both included; an invalid date leaves that end open), oldest first. m³ with
// three decimals, kWh and cost with two, in fs's format without thousands
// separators; kWh and cost empty when a day lacks a tariff. Each line ends
// in "\n".
QString ConsumptionReport(const ConsumptionSeries &series, ConsumptionView by, QDate from, QDate to,
                          const FormatSettings &fs);

// Reads the settings file (the history file's path, the tariffs and the
// reading rules) and the history and prints the report on standard output,
// then on standard error a line for each line of the history in the report's
// range that is no reading, a misread or in doubt. Writes no file. Answers
// the exit code: 0, or 1 when the history or a tariff cannot be read, with
// the message on standard error after "Vellmora: " and nothing on standard
// output.
int runReport(const CommandLine &command, const QString &settingsFile);

} // namespace vellmora
