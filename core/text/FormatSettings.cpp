/*
 * Builds the number format from a Qt locale; a decimal symbol longer than one character cannot fit
 * the single QChar, so the default stays.
 */
#include "FormatSettings.h"

#include <QLocale>
#include <QString>

namespace vellmora {

FormatSettings FormatSettings::fromLocale(const QLocale &locale)
{
    FormatSettings settings;
    const QString symbol = locale.decimalPoint();
    if (symbol.size() == 1)
        settings.DecimalSeparator = symbol.front();
    return settings;
}

FormatSettings FormatSettings::fromSystem()
{
    return fromLocale(QLocale::system());
}

} // namespace vellmora
