/*
 * Builds the exception for a broken setting; throwing it is left to the caller.
 */
#include "SettingsError.h"

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

EConvertError settingsError(const QString &file, QStringView section, QStringView key,
                            const QString &problem)
{
    const QString where = key.isEmpty() ? u"section [%1]"_s.arg(section)
                                        : u"section [%1], key %2"_s.arg(section, key);
    // One arg() call fills the places in a single pass, so a "%1" inside file or problem stays
    // literal.
    return EConvertError(u"The settings file %1, %2: %3"_s.arg(file, where, problem));
}

} // namespace vellmora
