/*
 * Converts tariffs to rows of cell texts and back, with the date in the first column and the
 * figures after it in the order of TariffFigure::all(). Reading stops at the first cell that does
 * not fit and answers its position and a message in place of the tariffs. Both directions work
 * with the decimal separator taken from the constructor's format settings.
 */
#include "TariffTable.h"

#include "MeterReadings.h"
#include "TariffFigure.h"

#include <algorithm>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

const TariffFigure &figureOf(int column)
{
    // Column 0 is the date and must not come here; column 1 is the figure at index 0.
    return TariffFigure::all()[static_cast<std::size_t>(column - 1)];
}

} // namespace

int TariffTable::columnCount()
{
    return 1 + static_cast<int>(TariffFigure::all().size());
}

QString TariffTable::columnTitle(int column)
{
    return column == kDateColumn ? u"Valid from"_s : figureOf(column).label();
}

TariffTable::TariffTable(const FormatSettings &formatSettings)
    : m_separator(formatSettings.DecimalSeparator)
{}

QList<QStringList> TariffTable::rows(const std::vector<Tariff> &tariffs) const
{
    QList<QStringList> rows;
    for (const Tariff &tariff : tariffs) {
        QStringList row{tariff.validFrom.toString(Qt::ISODate)};
        for (const TariffFigure &figure : TariffFigure::all()) {
            const std::optional<double> value = figure.of(tariff);
            row.append(value ? figure.text(*value, m_separator.front()) : QString());
        }
        rows.append(row);
    }
    return rows;
}

std::variant<std::vector<Tariff>, TariffTable::Problem>
TariffTable::tariffs(const QList<QStringList> &rows) const
{
    std::vector<Tariff> tariffs;
    for (int row = 0; row < rows.size(); ++row) {
        const auto problem = [&](int column, const QString &text) {
            // The row in Problem counts from 0, the one in the message from 1.
            return Problem{row, column,
                           u"Row %1, %2: %3"_s.arg(row + 1).arg(columnTitle(column), text)};
        };
        // QList::value() gives an empty string beyond the end, so a row that is too short reads as
        // having empty cells.
        const auto cell = [&](int column) { return rows[row].value(column).trimmed(); };

        Tariff tariff;
        const QString date = cell(kDateColumn);
        tariff.validFrom = ParseIsoDate(date);
        if (!tariff.validFrom.isValid())
            return problem(kDateColumn, u"'%1' is not a date as yyyy-mm-dd"_s.arg(date));
        // Each earlier row has added exactly one tariff, so i is also that row's index and i + 1
        // the number to show.
        for (std::size_t i = 0; i < tariffs.size(); ++i) {
            if (tariffs[i].validFrom == tariff.validFrom)
                return problem(kDateColumn,
                               u"row %1 holds a tariff from the same date"_s.arg(i + 1));
        }

        for (int column = 1; column < columnCount(); ++column) {
            const TariffFigure &figure = figureOf(column);
            const QString text = cell(column);
            if (text.isEmpty()) {
                if (figure.isRequired())
                    return problem(column, u"a number is needed"_s);
                // The optional figure keeps what a new Tariff holds for it.
                continue;
            }
            const std::optional<double> value = readDecimal(text, m_separator);
            if (!value)
                return problem(column, u"'%1' is not a number such as %2"_s.arg(
                                           text, decimalExample(m_separator)));
            if (const QString why = figure.problem(text, *value); !why.isEmpty())
                return problem(column, why);
            figure.set(tariff, value);
        }
        tariffs.push_back(tariff);
    }
    // Sorted only after the loop, because the check for equal dates needs the tariffs in row
    // order.
    std::ranges::sort(tariffs, {}, &Tariff::validFrom);
    return tariffs;
}

} // namespace vellmora
