#pragma once

#include <QChar>

class QLocale;

namespace vellmora {

// The locale's number format. Passed explicitly to everything that reads or
// prints a number, so a run sees one format from start to end and tests can
// use "," and "." side by side.
struct FormatSettings
{
    QChar DecimalSeparator = u'.';

    // The locale's decimal symbol when it is a single character, else ".".
    static FormatSettings fromLocale(const QLocale &locale);
    static FormatSettings fromSystem();
};

} // namespace vellmora
