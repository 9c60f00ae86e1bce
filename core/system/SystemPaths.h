#pragma once

#include <QChar>
#include <QString>

// Path separators and the folders the program starts from.
namespace vellmora::platform {

// The separator between folder names: "\" on Windows, "/" elsewhere.
QChar pathSeparator();

// True for the characters that end a folder part of a path: "\" and ":" on
// Windows, "/" elsewhere.
bool isPathDelimiter(QChar c);

// The folder of the running executable (links resolved), with a final
// separator. Needs a QCoreApplication.
QString executableFolder();

// Where downloaded day files and the history file go unless the settings say
// otherwise.
QString defaultDownloadFolder();
QString defaultHistoryFile();

} // namespace vellmora::platform
