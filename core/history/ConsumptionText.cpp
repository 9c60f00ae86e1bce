/*
 * Turns worked-out consumption figures, reading verdicts and forecasts into the English texts for
 * display and into lines of a semicolon-separated export. Nothing is read or stored here: each
 * function builds its text from its arguments and a few shared constants. Amounts take one path,
 * from AmountText, which adds the unit, through FormatDecimal, which puts in the caller's decimal
 * separator, to fixedText, which makes the digits. The tooltip also draws on the verdict
 * sentences, and the export puts its lines together bar by bar. An amount that is not known
 * becomes words or an empty field, so that it can't be taken for a use of 0.
 */
#include "ConsumptionText.h"

#include <QStringList>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

using namespace Qt::StringLiterals;

namespace vellmora {

namespace {

// Holds for amounts, readings and the export's kWh and cost columns; the change in percent and the
// forecast's balance pass their own number of digits.
constexpr int kShownDecimals = 2;
// Litres: a gap's share of a difference in hundredths needs them.
constexpr int kCsvDecimals = 3;

QString dayText(QDate day)
{
    return day.toString(u"yyyy-MM-dd"_s);
}

// The dash has spaces around it because the dates contain hyphens themselves. A range of one day
// gives just that date, which the tooltip relies on when it compares this text with a bar's name.
QString rangeText(const DateRange &range)
{
    if (range.first == range.last)
        return dayText(range.first);
    return dayText(range.first) + u" \u2013 "_s + dayText(range.last);
}

QString cubicMetres(double value, const FormatSettings &fs)
{
    return AmountText(value, ConsumptionUnit::CubicMetres, fs);
}

QString readingText(const MeterReading &reading, const FormatSettings &fs)
{
    return dayText(reading.date) + u' ' + FormatDecimal(reading.value, kShownDecimals, fs);
}

// Reads on after a label or a unit, hence the small first letter: the tooltip makes "kWh unknown:
// days without a tariff" of it.
const QString kNoTariff = u"unknown: days without a tariff"_s;

QString totalText(const ConsumptionTotal &total, const FormatSettings &fs, ConsumptionUnit unit,
                  const QString &currencySymbol)
{
    const std::optional<double> value = total.in(unit);
    if (!value)
        return kNoTariff;
    QString text = AmountText(*value, unit, fs, currencySymbol);
    // The average is left out when the total can't give one, as for a total without days; the
    // total then stands alone.
    if (const std::optional<double> perDay = total.perDay(unit))
        text += u", "_s + AmountText(*perDay, unit, fs, currencySymbol) + u" per day"_s;
    return text;
}

// m³, kWh and cost side by side, as the forecast's lines show them.
QString allUnitsText(const ConsumptionTotal &total, const FormatSettings &fs,
                     const QString &currencySymbol)
{
    QString text = cubicMetres(total.amount, fs);
    // One missing figure drops both kWh and cost, since the text names them together; the m³ are
    // known in any case and stay.
    if (!total.kilowattHours || !total.cost)
        return text + u", kWh and cost "_s + kNoTariff;
    return text + u", "_s + AmountText(*total.kilowattHours, ConsumptionUnit::KilowattHours, fs) +
           u", "_s + AmountText(*total.cost, ConsumptionUnit::Cost, fs, currencySymbol);
}

// value with decimals digits, as QString::number(value, 'f', decimals) has
// it. std::to_chars is several times faster, which a report of 20 years of
// days notices, and rounds exactly as Qt does except on an exact tie, which
// Qt takes away from zero: ties and very large values are left to Qt.
QString fixedText(double value, int decimals)
{
    constexpr double kLarge = 1e15;
    if (!(std::abs(value) < kLarge)) // also NaN
        return QString::number(value, 'f', decimals);
    // A tie at d decimals is an odd multiple of 1 / (2 * 10^d). A double is a whole number over a
    // power of 2, so that is the case exactly when value * 2^(d+1) is an odd integer. With 2
    // decimals, 0.125 * 8 = 1 is odd: a tie, which Qt makes "0.13" and std::to_chars "0.12". 0.25
    // * 8 = 2 is even and 2.675 * 8 is no integer, so neither is one.
    const double scaled = std::ldexp(value, decimals + 1); // exact: a power of 2
    const bool tie = std::floor(scaled) == scaled && std::fmod(scaled, 2.0) != 0;
    // Enough for a sign, the digits of a value below kLarge, the point and the few decimals used
    // here; should it ever be too small, the error sends the value to Qt.
    std::array<char, 64> digits{};
    const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value,
                                            std::chars_format::fixed, decimals);
    if (tie || error != std::errc())
        return QString::number(value, 'f', decimals);
    // std::to_chars writes no closing zero, so the length has to come from end.
    return QString::fromLatin1(digits.data(), end - digits.data());
}

// A reading without its unit, for the verdict sentences, which set several readings side by side;
// the rates per day in them go through cubicMetres instead.
QString valueText(double value, const FormatSettings &fs)
{
    return FormatDecimal(value, kShownDecimals, fs);
}

// The lines not counted, and the rises taken as a new count, which no
// marker of their own tells apart from a meter's reset.
void appendNotCounted(QStringList &lines, const ConsumptionBar &bar, const FormatSettings &fs)
{
    for (const ReadingVerdict &verdict : bar.verdicts)
        if (verdict.kind != ReadingKind::NewMeter)
            lines << ReadingVerdictText(verdict, fs);
}

} // namespace

QString FormatDecimal(double value, int decimals, const FormatSettings &fs)
{
    // The sign is looked at after rounding, as only the digits show whether anything is left:
    // -0.004 with 2 decimals gives "-0.00" and becomes "0.00", while -0.006 gives "-0.01" and
    // keeps its sign. This has to come before the separator is replaced, because the test looks
    // for '.'.
    QString text = fixedText(value, decimals);
    // "-0.00" and "-0": a value that rounds to zero has no sign.
    if (text.startsWith(u'-') &&
        std::all_of(text.cbegin() + 1, text.cend(), [](QChar c) { return c == u'0' || c == u'.'; }))
        text.remove(0, 1);
    return text.replace(u'.', fs.DecimalSeparator);
}

QString UnitSymbol(ConsumptionUnit unit, const QString &currencySymbol)
{
    // Without a default, a compiler can warn when a new unit is not handled here.
    switch (unit) {
    case ConsumptionUnit::KilowattHours:
        return u"kWh"_s;
    case ConsumptionUnit::Cost:
        return currencySymbol;
    case ConsumptionUnit::CubicMetres:
        break;
    }
    return u"m\u00B3"_s;
}

QString AmountText(double value, ConsumptionUnit unit, const FormatSettings &fs,
                   const QString &currencySymbol)
{
    return FormatDecimal(value, kShownDecimals, fs) + u' ' + UnitSymbol(unit, currencySymbol);
}

QString ConsumptionToolTip(const ConsumptionBar &bar, const FormatSettings &fs,
                           ConsumptionUnit unit, const QString &currencySymbol)
{
    QStringList lines;
    const QString period = rangeText(bar.period);
    // A bar whose name is already its date range shows it once, not a second time in brackets.
    lines << (period == bar.name ? period : bar.name + u" ("_s + period + u')');
    // Has to come before the readings line: from and to are dereferenced there without a test, so
    // a bar with days must carry both.
    if (!bar.hasData()) {
        lines << u"No readings for this period"_s;
        appendNotCounted(lines, bar, fs);
        return lines.join(u'\n');
    }
    const UnitAmount amount = bar.in(unit);
    lines << (amount.known ? AmountText(amount.total(), unit, fs, currencySymbol)
                           : UnitSymbol(unit, currencySymbol) + u' ' + kNoTariff);
    lines << u"Readings: "_s + readingText(*bar.from, fs) + u" \u2192 "_s +
                 readingText(*bar.to, fs) + u" ("_s + QString::number(bar.readings) +
                 u" readings)"_s;
    // A single day inside a gap is recognised by its readings lying more than a day apart, so the
    // gap is told even when the use spread over it is 0.
    if (bar.spread > 0 || (bar.days == 1 && bar.from->date.daysTo(bar.to->date) > 1)) {
        if (bar.days == 1) {
            // The days strictly between the two readings: from the 1st to the 5th, daysTo gives 4,
            // so 3 days had no reading.
            const qint64 gap = bar.from->date.daysTo(bar.to->date) - 1;
            lines << u"Spread evenly over a gap of %1 without readings"_s.arg(
                gap == 1 ? u"1 day"_s : u"%1 days"_s.arg(gap));
        } else if (amount.known)
            lines << AmountText(amount.spread, unit, fs, currencySymbol) +
                         u" of it spread evenly over gaps"_s;
    }
    appendNotCounted(lines, bar, fs);
    if (bar.resets > 0)
        lines << (bar.resets == 1
                      ? u"Meter reset: the count starts anew, use goes on from the new reading"_s
                      : u"%1 meter resets: the count starts anew, use goes on from the new reading"_s.arg(
                            bar.resets));
    return lines.join(u'\n');
}

QString ReadingVerdictText(const ReadingVerdict &verdict, const FormatSettings &fs)
{
    const QString line =
        valueText(verdict.reading.value, fs) + u" on "_s + dayText(verdict.reading.date);
    const QString before = verdict.before ? valueText(verdict.before->value, fs) : QString();
    // Each kind with a sentence of its own returns from its case; NoReading leaves the switch for
    // the return at the end.
    switch (verdict.kind) {
    case ReadingKind::NoReading:
        break;
    case ReadingKind::Misread:
        // With nothing before it, the line can't be said to lie between two readings, so the
        // sentence speaks of the reading after alone.
        if (!verdict.before && verdict.after)
            return u"%1 does not lead up to %2 after, from which the readings go on in order: "
                   "taken as a misread"_s.arg(line, valueText(verdict.after->value, fs));
        return u"%1 lies outside %2 before and %3 after: taken as a misread"_s.arg(
            line, before, verdict.after ? valueText(verdict.after->value, fs) : QString());
    case ReadingKind::NewMeter:
        return u"%1 is lower than %2 before, and the readings after go on from it: taken as a "
               "new meter"_s.arg(line, before);
    case ReadingKind::NewCount: {
        // before must be set for this kind and lie on an earlier day, as the rise is divided by
        // the days between. From 4800 to 5700 in 3 days, the text says 300 m³ a day.
        const auto days = static_cast<double>(verdict.before->date.daysTo(verdict.reading.date));
        return u"%1 rises by %2 a day from %3 on %4, more than the largest plausible %5 a day, "
               "and the readings after go on from it: taken as a new count of the device, with "
               "no use on its day"_s.arg(
                   line, cubicMetres((verdict.reading.value - verdict.before->value) / days, fs),
                   before, dayText(verdict.before->date), cubicMetres(verdict.maxPerDay, fs));
    }
    case ReadingKind::InDoubt: {
        const QString beforeDay = verdict.before ? dayText(verdict.before->date) : QString();
        // Two causes share this kind: a fall is told as a fall, anything else as too steep a rise.
        // Testing before first also keeps the rise below from being worked out without it.
        if (!verdict.before || verdict.reading.value < verdict.before->value)
            return u"%1 is lower than %2 on %3: in doubt until the next reading"_s.arg(line, before,
                                                                                       beforeDay);
        const auto days = static_cast<double>(verdict.before->date.daysTo(verdict.reading.date));
        return u"%1 rises by %2 a day from %3 on %4, more than the largest plausible %5 a day: "
               "in doubt until the next reading"_s.arg(
                   line, cubicMetres((verdict.reading.value - verdict.before->value) / days, fs),
                   before, beforeDay, cubicMetres(verdict.maxPerDay, fs));
    }
    }
    return line + u" is no reading: the device's file held no value"_s;
}

// NewMeter and NewCount add no part, so verdicts of just these two kinds give an empty text.
QString NotCountedText(const std::vector<ReadingVerdict> &verdicts)
{
    const auto count = [&verdicts](ReadingKind kind) {
        return std::ranges::count_if(verdicts,
                                     [kind](const ReadingVerdict &v) { return v.kind == kind; });
    };
    const auto lines = [](qsizetype n) {
        return n == 1 ? u"1 line"_s : QString::number(n) + u" lines"_s;
    };
    QStringList parts;
    if (const qsizetype n = count(ReadingKind::NoReading))
        parts << lines(n) + u" taken as no reading"_s;
    if (const qsizetype n = count(ReadingKind::Misread))
        parts << lines(n) + (n == 1 ? u" taken as a misread"_s : u" taken as misreads"_s);
    if (const qsizetype n = count(ReadingKind::InDoubt))
        parts << lines(n) + u" in doubt"_s;
    return parts.join(u", "_s);
}

QString ConsumptionSummaryText(const DateRange &range, const ConsumptionSummary &summary,
                               const FormatSettings &fs, ConsumptionUnit unit,
                               const QString &currencySymbol)
{
    QString text = rangeText(range) + u": "_s;
    if (summary.shown.days == 0)
        return text + u"no readings"_s;
    text += totalText(summary.shown, fs, unit, currencySymbol);
    if (!summary.yearBefore)
        return text + u"\nA year before: not in the history"_s;
    // The earlier range is printed from the summary, not derived from range, because it can cover
    // fewer days. It must be set whenever yearBefore is.
    text += u"\nA year before ("_s + rangeText(*summary.yearBeforeRange) + u"): "_s +
            totalText(*summary.yearBefore, fs, unit, currencySymbol);
    if (const std::optional<double> change = summary.changePercentIn(unit)) {
        // Only the plus is added by hand, as a negative number brings its own minus: 12.34 gives
        // "+12.3 %" and -12.34 gives "-12.3 %", with the caller's separator.
        text += u", change "_s + (*change > 0 ? u"+"_s : QString()) +
                FormatDecimal(*change, 1, fs) + u" %"_s;
    }
    return text;
}

QString ConsumptionCsvLine(const ConsumptionBar &bar, const FormatSettings &fs, bool energyColumns)
{
    QString line;
    line.reserve(64); // a day's line and more, without growing
    line += bar.name;
    line += u';';
    // A period with days but no use writes a zero with three decimals; an empty field is kept for
    // a period without data.
    if (bar.hasData())
        line += FormatDecimal(bar.total(), kCsvDecimals, fs);
    if (!energyColumns)
        return line;
    // The order must match the header in ConsumptionCsv. The delimiter is written even when the
    // figure is missing, so that each line has the same number of columns.
    for (const UnitAmount &amount : {bar.kilowattHours, bar.cost}) {
        line += u';';
        if (bar.hasData() && amount.known)
            line += FormatDecimal(amount.total(), kShownDecimals, fs);
    }
    return line;
}

QString ConsumptionCsv(const std::vector<ConsumptionBar> &bars, const FormatSettings &fs,
                       bool energyColumns)
{
    QString csv =
        energyColumns ? u"period;consumption;kWh;cost\r\n"_s : u"period;consumption\r\n"_s;
    for (const ConsumptionBar &bar : bars)
        csv += ConsumptionCsvLine(bar, fs, energyColumns) + u"\r\n"_s;
    return csv;
}

QString ForecastText(const BillingYearForecast &forecast, const FormatSettings &fs,
                     const QString &currencySymbol)
{
    // Ends at the last reading, not today: the use after it is not known yet.
    const DateRange soFar{forecast.billingYear.first, forecast.lastReading};
    QStringList lines;
    lines << u"So far ("_s + rangeText(soFar) + u"): "_s +
                 allUnitsText(forecast.soFar, fs, currencySymbol);
    lines << u"Expected for the year ("_s + rangeText(forecast.billingYear) + u"): "_s +
                 allUnitsText(forecast.expected, fs, currencySymbol);
    lines << u"Advance payments: "_s +
                 AmountText(forecast.advancePayments, ConsumptionUnit::Cost, fs, currencySymbol);
    if (!forecast.balance) {
        lines << u"Expected balance: "_s + kNoTariff;
        return lines.join(u'\n');
    }
    // A forecast is not worth its cents.
    const QString about = u"Expected balance: about "_s +
                          FormatDecimal(std::abs(*forecast.balance), 0, fs) + u' ' + currencySymbol;
    // Such a balance rounds to 0, and "0 to pay" or "0 to be refunded" would say nothing, so the
    // direction is left out. 0.49 shows 0; 0.5 is a tie, which fixedText leaves to Qt, so it shows
    // 1 and gets its direction. As the amount is printed without a sign, these words alone tell
    // which way the money goes.
    if (std::abs(*forecast.balance) < 0.5)
        lines << about;
    else
        lines << about + (*forecast.balance > 0 ? u" to pay"_s : u" to be refunded"_s);
    return lines.join(u'\n');
}

} // namespace vellmora
