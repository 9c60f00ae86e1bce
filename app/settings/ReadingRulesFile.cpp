/*
 * Turns one settings key into the reading rules, where a missing or empty value gives
 * default-constructed rules.
 */
#include "ReadingRulesFile.h"

#include "IniDocument.h"
#include "IniFile.h"
#include "SettingsError.h"
#include "TariffFigure.h"

#include <QDir>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr QStringView kSection = u"READINGS";
constexpr QStringView kMaxPerDay = u"MaxPerDay";
constexpr QStringView kSeparators = u".,";

} // namespace

ReadingRules readReadingRules(const IniFile &ini)
{
    const std::optional<QString> text = ini.document().value(kSection, kMaxPerDay);
    if (!text || text->isEmpty())
        return {};
    // Either separator will do, but only one may occur: "12,5" gives 12.5, while "1.234,5" is
    // refused.
    const std::optional<double> value = readDecimal(*text, kSeparators);
    if (!value || *value < 0)
        throw settingsError(QDir::toNativeSeparators(ini.path()), kSection, kMaxPerDay,
                            u"'%1' is not a number of m\u00B3 per day such as 40, or 0 for no "
                            "check"_s.arg(*text));
    return {*value};
}

} // namespace vellmora
