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

// An absolute Windows path without "." or ".." parts ("C:\..." or
// "\\server\share\...", either separator) in the form that Windows' file
// functions take beyond 259 characters: "\\?\C:\..." or
// "\\?\UNC\server\share\...", with backslashes. A path already in that form
// stays as it is. Pure text, so it means the same on every system.
QString extendedLengthPath(const QString &absolutePath);

// The folder of the running executable (links resolved), with a final
// separator. Needs a QCoreApplication.
QString executableFolder();

// Where downloaded day files and the history file go unless the settings say
// otherwise.
QString defaultDownloadFolder();
QString defaultHistoryFile();

} // namespace vellmora::platform
