#include "ConsumptionText.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace vellmora {

namespace {

constexpr int kShownDecimals = 2;
// Litres: a gap's share of a difference in hundredths needs them.
constexpr int kCsvDecimals = 3;

QString dayText(QDate day)
{
    return day.toString(u"yyyy-MM-dd"_s);
}

QString rangeText(const DateRange &range)
{
    if (range.first == range.last)
        return dayText(range.first);
    return dayText(range.first) + u" \u2013 "_s + dayText(range.last);
}

QString cubicMetres(double value, const FormatSettings &fs)
{
    return FormatDecimal(value, kShownDecimals, fs) + u" m\u00B3"_s;
}

QString readingText(const MeterReading &reading, const FormatSettings &fs)
{
    return dayText(reading.date) + u' ' + FormatDecimal(reading.value, kShownDecimals, fs);
}

QString totalText(const ConsumptionTotal &total, const FormatSettings &fs)
{
    QString text = cubicMetres(total.amount, fs);
    if (const std::optional<double> perDay = total.perDay())
        text += u", "_s + cubicMetres(*perDay, fs) + u" per day"_s;
    return text;
}

} // namespace

QString FormatDecimal(double value, int decimals, const FormatSettings &fs)
{
    QString text = QString::number(value, 'f', decimals);
    if (text.startsWith(u'-') && text.count(u'0') == text.size() - 2) // "-0.00"
        text.remove(0, 1);
    return text.replace(u'.', fs.DecimalSeparator);
}

QString ConsumptionToolTip(const ConsumptionBar &bar, const FormatSettings &fs)
{
    QStringList lines;
    const QString period = rangeText(bar.period);
    lines << (period == bar.name ? period : bar.name + u" ("_s + period + u')');
    if (!bar.hasData()) {
        lines << u"No readings for this period"_s;
        return lines.join(u'\n');
    }
    lines << cubicMetres(bar.total(), fs);
    lines << u"Readings: "_s + readingText(*bar.from, fs) + u" \u2192 "_s +
                 readingText(*bar.to, fs) + u" ("_s + QString::number(bar.readings) +
                 u" readings)"_s;
    if (bar.spread > 0 || (bar.days == 1 && bar.from->date.daysTo(bar.to->date) > 1)) {
        if (bar.days == 1)
            lines << u"Spread evenly over a gap of %1 days without readings"_s.arg(
                         bar.from->date.daysTo(bar.to->date) - 1);
        else
            lines << cubicMetres(bar.spread, fs) + u" of it spread evenly over gaps"_s;
    }
    if (bar.resets > 0)
        lines << (bar.resets == 1 ? u"Meter reset: the reading fell, use goes on from the new one"_s
                                  : u"%1 meter resets: the reading fell, use goes on from the new one"_s.arg(bar.resets));
    return lines.join(u'\n');
}

QString ConsumptionSummaryText(const DateRange &range, const ConsumptionSummary &summary,
                               const FormatSettings &fs)
{
    QString text = rangeText(range) + u": "_s;
    if (summary.shown.days == 0)
        return text + u"no readings"_s;
    text += totalText(summary.shown, fs);
    if (!summary.yearBefore)
        return text + u"\nA year before: not in the history"_s;
    text += u"\nA year before ("_s + rangeText(*summary.yearBeforeRange) + u"): "_s +
            totalText(*summary.yearBefore, fs);
    if (summary.changePercent) {
        const double change = *summary.changePercent;
        text += u", change "_s + (change > 0 ? u"+"_s : QString()) + FormatDecimal(change, 1, fs) +
                u" %"_s;
    }
    return text;
}

QString ConsumptionCsv(const std::vector<ConsumptionBar> &bars, const FormatSettings &fs)
{
    QString csv = u"period;consumption\r\n"_s;
    for (const ConsumptionBar &bar : bars) {
        csv += bar.name + u';';
        if (bar.hasData())
            csv += FormatDecimal(bar.total(), kCsvDecimals, fs);
        csv += u"\r\n"_s;
    }
    return csv;
}

} // namespace vellmora
