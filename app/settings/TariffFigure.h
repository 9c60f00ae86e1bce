#pragma once

#include "Tariff.h"

#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace vellmora {

// One of the figures a gas bill gives for a tariff, with what the settings
// file calls it, what the window calls it, and which values it takes, so
// that the file and the tariff dialog check and print it alike.
class TariffFigure
{
public:
    enum Id
    {
        CalorificValue,
        ZNumber,
        EnergyPrice,
        BasePrice,
        AdvancePayment,
    };

    // In the order of the file and the dialog's columns.
    static const std::array<TariffFigure, 5> &all();

    Id id() const { return m_id; }
    // The settings file's key, "EnergyPrice".
    QStringView key() const { return m_key; }
    // The dialog's column title, "Energy price per kWh".
    QString label() const;
    // Only the advance payment may be left out.
    bool isRequired() const { return m_id != AdvancePayment; }

    std::optional<double> of(const Tariff &tariff) const;
    void set(Tariff &tariff, std::optional<double> value) const;

    // Why value, read from text, cannot stand for this figure ("'-1' is
    // negative"); empty when it can.
    QString problem(const QString &text, double value) const;

    // value in its shortest form that reads back as the same number, money
    // with at least two decimals, with decimalSeparator and nothing else.
    QString text(double value, QChar decimalSeparator) const;

private:
    constexpr TariffFigure(Id id, QStringView key) : m_id(id), m_key(key) {}

    Id m_id;
    QStringView m_key;
};

// A number as people write it: digits, perhaps a minus sign, perhaps one of
// separators followed by more digits; no blanks, thousands separators,
// exponents or units. Nothing when text is no such number.
std::optional<double> readDecimal(QStringView text, QStringView separators);

// What a message shows as an example of such a number.
QString decimalExample(QStringView separators);

} // namespace vellmora
