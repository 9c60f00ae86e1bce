#include "ConsumptionReport.h"

#include "AppSettings.h"
#include "CommandLine.h"
#include "ConsoleReport.h"
#include "ConsumptionText.h"
#include "EnergySettingsFile.h"
#include "ErrorDisplay.h"
#include "IniFile.h"
#include "MeterReadings.h"

#include <algorithm>
#include <cstdio>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kSucceeded = 0;
constexpr int kReadFailed = 1;

} // namespace

QString ConsumptionReport(const ConsumptionSeries &series, ConsumptionView by, QDate from, QDate to,
                          const FormatSettings &fs)
{
    QString text = u"Period;m3;kWh;Cost\n"_s;
    const std::optional<DateRange> covered = series.coverage();
    if (!covered)
        return text;
    const DateRange range{from.isValid() ? std::max(from, covered->first) : covered->first,
                          to.isValid() ? std::min(to, covered->last) : covered->last};
    for (const ConsumptionBar &bar : series.bars(by, range)) {
        if (bar.hasData())
            text += ConsumptionCsvLine(bar, fs, true) + u'\n';
    }
    return text;
}

int runReport(const CommandLine &command, const QString &settingsFile)
{
    const FormatSettings fs = FormatSettings::fromSystem();
    QString text;
    try {
        const IniFile ini(settingsFile);
        const ConsumptionSeries series(ReadMeterReadingsFile(AppSettings::read(ini).csvFile, fs),
                                       readEnergySettings(ini));
        text = ConsumptionReport(series, command.by, command.from, command.to, fs);
    } catch (const std::exception &error) {
        ConsoleReport::printLine(stderr, u"Vellmora: "_s +
                                             errorDisplay::boxText(errorDisplay::messageOf(error)));
        return kReadFailed;
    }
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
    return kSucceeded;
}

} // namespace vellmora
