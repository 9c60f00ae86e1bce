#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <cstdio>

// Everything that differs between Windows and the other systems lives here,
// so the rest of the code is plain C++ and Qt.
namespace vellmora::platform {

// The system's ANSI code page; where there is none, Windows-1252, which maps
// every byte to a character so that nothing is lost.
QString decodeAnsi(QByteArrayView bytes);

// One line of a text file as the line reader hands it out: the ANSI code page
// on Windows; elsewhere UTF-8 when the bytes are valid UTF-8, else Windows-1252.
QString decodeTextLine(QByteArrayView bytes);

// UTF-8 when the bytes are valid UTF-8, else the ANSI code page, on every
// system: what the history file is read with, so that a file written as UTF-8
// reads back unchanged.
QString decodeUtf8OrAnsi(QByteArrayView bytes);

// 8-bit text of the settings file: the ANSI code page on Windows, UTF-8
// elsewhere so that any path a user can type survives.
QString decodeSettingsText(QByteArrayView bytes);
QByteArray encodeSettingsText(QStringView text);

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

// Opens a file for reading in binary mode; nullptr with errno set on failure.
std::FILE *openFileForReading(const QString &path);

// The Windows error code for a failed file operation on path, as the line
// reader reports it: 2 file not found, 3 path not found or invalid, 4 too many
// open files, 5 access denied (a folder too); any other error keeps its code.
int fileErrorCode(int errnoValue, const QString &path);

// Replaces the file at path by one holding bytes, in one atomic step: the
// bytes go to a new file in the same folder, reach the disk, and only then
// take the old file's place, so a crash or a full disk leaves either the old
// or the new file, never a mix. A path that is a symbolic link stays a link:
// the file it leads to is replaced. A read-only file or a folder at the path
// is refused, also for an administrator. Answers 0, or the system's error
// code (for systemErrorText) with the old file untouched.
int replaceFileAtomically(const QString &path, QByteArrayView bytes);

// Creates the file at path, or empties it, for reading and writing in binary
// mode, so that no other program can use it while it is open: no other open
// is allowed on Windows; elsewhere the file holds an exclusive lock that a
// second writer of ours respects, and a busy file is left untouched. A
// read-only file is refused, also for an administrator. nullptr with
// errorCode set (for systemErrorText) on failure.
std::FILE *createFileExclusive(const QString &path, int &errorCode);

// True where the trusted roots for TLS come from the system's certificate
// store rather than from a bundle file that the TLS library finds itself.
bool tlsRootsFromSystemStore();

// The operating system's text for an error code of a file operation, without
// trailing blanks, line breaks and full stops.
QString systemErrorText(int errorCode);

} // namespace vellmora::platform
