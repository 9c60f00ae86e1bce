#pragma once

#include "Exceptions.h"

#include <QString>
#include <QStringView>

namespace vellmora {

// The one wording of a broken setting, so that every section's errors read
// alike: "The settings file F, section [S], key K: problem", or without the
// key for a problem of the whole section.
EConvertError settingsError(const QString &file, QStringView section, QStringView key,
                            const QString &problem);

} // namespace vellmora
