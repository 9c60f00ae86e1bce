#pragma once

#include <QString>

namespace vellmora {

class IniFile;

// The four settings as the settings file's section "MAIN" holds them: plain
// texts, neither checked nor converted here; a run converts what it needs.
struct AppSettings
{
    QString url;           // "URL": base URL of the device's log folder
    QString countLogfiles; // "CountLogfiles": number of past days to collect
    QString log;           // "Log": folder for the downloaded day files
    QString csvFile;       // "CsvFile": path of the value history file

    // What a missing key stands for.
    static AppSettings defaults();

    // The keys in the order "URL", "CountLogfiles", "Log", "CsvFile", each
    // with its default. Never fails.
    static AppSettings read(const IniFile &ini);

    // The keys in the same order, one finished write after the other; the
    // first refused write raises EIniFileException and the keys after it are
    // not written.
    void write(IniFile &ini) const;

    friend bool operator==(const AppSettings &, const AppSettings &) = default;
};

// "config.ini" in the folder of the running executable; no other place is
// tried. Needs a QCoreApplication.
QString settingsFilePath();

} // namespace vellmora
