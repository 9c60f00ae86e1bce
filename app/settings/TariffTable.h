#pragma once

#include "FormatSettings.h"
#include "Tariff.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <variant>
#include <vector>

namespace vellmora {

// The tariffs as the tariff dialog's table shows and takes them: one row of
// texts per tariff, the date as yyyy-mm-dd, then the figures in the order of
// TariffFigure::all() in the locale's number format, an advance payment left
// empty when there is none.
class TariffTable
{
public:
    static constexpr int kDateColumn = 0;
    static int columnCount();
    static QString columnTitle(int column);

    explicit TariffTable(const FormatSettings &formatSettings);

    QList<QStringList> rows(const std::vector<Tariff> &tariffs) const;

    // The first text that cannot be read, counted from 0, and why.
    struct Problem
    {
        int row = 0;
        int column = 0;
        QString message; // names the row (counted from 1) and the column

        friend bool operator==(const Problem &, const Problem &) = default;
    };

    // The tariffs of rows, oldest first; blanks around a text do not count.
    std::variant<std::vector<Tariff>, Problem> tariffs(const QList<QStringList> &rows) const;

private:
    QString m_separator; // only the locale's own, so that 1.234 is never a guess
};

} // namespace vellmora
