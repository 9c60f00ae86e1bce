#include "AppSettings.h"

#include "IniFile.h"
#include "SystemPaths.h"

#include <array>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// The reading device's name on the home network, fixed when the program is
// built.
constexpr auto kDefaultUrl = "http://gasmeter/fileserver/log/"_L1;

constexpr auto kSection = "MAIN"_L1;

// The keys in the order in which they are read and written.
constexpr std::array kKeys = {
    std::pair{"URL"_L1, &AppSettings::url},
    std::pair{"CountLogfiles"_L1, &AppSettings::countLogfiles},
    std::pair{"Log"_L1, &AppSettings::log},
    std::pair{"CsvFile"_L1, &AppSettings::csvFile},
};

} // namespace

AppSettings AppSettings::defaults()
{
    return AppSettings{kDefaultUrl, u"30"_s, platform::defaultDownloadFolder(),
                       platform::defaultHistoryFile()};
}

AppSettings AppSettings::read(const IniFile &ini)
{
    const AppSettings fallback = defaults();
    AppSettings settings;
    for (const auto &[key, member] : kKeys)
        settings.*member = ini.ReadString(kSection, key, fallback.*member);
    return settings;
}

void AppSettings::write(IniFile &ini) const
{
    for (const auto &[key, member] : kKeys)
        ini.WriteString(kSection, key, this->*member);
}

QString settingsFilePath()
{
    return platform::executableFolder() + u"config.ini"_s;
}

} // namespace vellmora
