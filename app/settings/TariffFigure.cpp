/*
 * Gathers what differs between the figures of a tariff, mostly as a choice by the figure's id, and
 * converts numbers from and to text. On the way in, readDecimal() checks the form of the text,
 * problem() the range of the number, and set() stores it without checking again. On the way out,
 * of() fetches the value and text() prints it.
 */
#include "TariffFigure.h"

#include <QLocale>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

const std::array<TariffFigure, 5> &TariffFigure::all()
{
    // TariffTable picks figures from this array by column number, so the order here is also the
    // order of its columns.
    static constexpr std::array<TariffFigure, 5> figures = {
        TariffFigure(CalorificValue, u"CalorificValue"), TariffFigure(ZNumber, u"ZNumber"),
        TariffFigure(EnergyPrice, u"EnergyPrice"), TariffFigure(BasePrice, u"BasePrice"),
        TariffFigure(AdvancePayment, u"AdvancePayment")};
    return figures;
}

QString TariffFigure::label() const
{
    switch (m_id) {
    case CalorificValue:
        return u"Calorific value (kWh/m\u00b3)"_s;
    case ZNumber:
        return u"Z-number"_s;
    case EnergyPrice:
        return u"Energy price per kWh"_s;
    case BasePrice:
        return u"Base price per year"_s;
    case AdvancePayment:
        break;
    }
    return u"Advance payment per month"_s;
}

std::optional<double> TariffFigure::of(const Tariff &tariff) const
{
    switch (m_id) {
    case CalorificValue:
        return tariff.calorificValue;
    case ZNumber:
        return tariff.zNumber;
    case EnergyPrice:
        return tariff.energyPrice;
    case BasePrice:
        return tariff.basePrice;
    case AdvancePayment:
        break;
    }
    return tariff.advancePayment;
}

// Only the advance payment can be stored as absent. For the other figures a missing value becomes
// 0, which cannot be told from a real 0 later, so callers have to catch a missing one first.
void TariffFigure::set(Tariff &tariff, std::optional<double> value) const
{
    switch (m_id) {
    case CalorificValue:
        tariff.calorificValue = value.value_or(0);
        return;
    case ZNumber:
        tariff.zNumber = value.value_or(0);
        return;
    case EnergyPrice:
        tariff.energyPrice = value.value_or(0);
        return;
    case BasePrice:
        tariff.basePrice = value.value_or(0);
        return;
    case AdvancePayment:
        tariff.advancePayment = value;
        return;
    }
}

QString TariffFigure::problem(const QString &text, double value) const
{
    // A factor of 0 would make every kWh vanish; a price may be 0, never below.
    const bool factor = m_id == CalorificValue || m_id == ZNumber;
    if (factor && value <= 0)
        return u"'%1' is not greater than 0"_s.arg(text);
    if (!factor && value < 0)
        return u"'%1' is negative"_s.arg(text);
    return {};
}

QString TariffFigure::text(double value, QChar decimalSeparator) const
{
    const int minimumDecimals = m_id == CalorificValue || m_id == ZNumber ? 0 : 2;
    // 156 as a price comes out as "156", gets its point and two zeros and ends as "156.00"; 12.5
    // becomes "12.50" and 0.1189 stays as it is. A calorific value of 11 remains "11".
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    qsizetype point = text.indexOf(u'.');
    if (point < 0 && minimumDecimals > 0) {
        point = text.size();
        text += u'.';
    }
    const qsizetype decimals = point < 0 ? 0 : text.size() - point - 1;
    if (decimals < minimumDecimals)
        text += QString(minimumDecimals - decimals, u'0');
    // Swapped in last, since the search above looks for "."; the index still holds because text
    // was only appended behind it.
    if (point >= 0)
        text[point] = decimalSeparator;
    return text;
}

std::optional<double> readDecimal(QStringView text, QStringView separators)
{
    // Scanned by hand: a regular expression per figure would cost more than
    // the rest of reading the settings.
    QString digits;
    // Collects the number with "." whatever separator was typed, so the C locale can convert it:
    // "0,1189" becomes "0.1189". Digits are needed on both sides of the separator, which refuses
    // ".5" and "5,".
    digits.reserve(text.size());
    qsizetype at = 0;
    if (at < text.size() && text[at] == u'-')
        digits += text[at++];
    const auto takeDigits = [&] {
        const qsizetype start = at;
        while (at < text.size() && text[at] >= u'0' && text[at] <= u'9')
            digits += text[at++];
        return at > start;
    };
    if (!takeDigits())
        return std::nullopt;
    if (at < text.size() && separators.contains(text[at])) {
        ++at;
        digits += u'.';
        if (!takeDigits())
            return std::nullopt;
    }
    if (at != text.size())
        return std::nullopt;
    // Well-formed digits can still be too large for a double, and then the conversion fails.
    bool ok = false;
    const double value = QLocale::c().toDouble(digits, &ok);
    return ok ? std::optional(value) : std::nullopt;
}

QString decimalExample(QStringView separators)
{
    QStringList examples;
    for (const QChar separator : separators)
        examples.append(u"0"_s + separator + u"1189"_s);
    return examples.join(u" or "_s);
}

} // namespace vellmora
