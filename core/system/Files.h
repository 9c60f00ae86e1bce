#pragma once

#include <QString>
#include <cstdio>

// Opening and creating files, and the system's error codes and texts for it.
namespace vellmora::platform {

// Opens a file for reading in binary mode; nullptr with errno set on failure.
std::FILE *openFileForReading(const QString &path);

// The Windows error code for a failed file operation on path, as the line
// reader reports it: 2 file not found, 3 path not found or invalid, 4 too many
// open files, 5 access denied (a folder too); any other error keeps its code.
int fileErrorCode(int errnoValue, const QString &path);

// Creates the file at path, or empties it, for reading and writing in binary
// mode, so that no other program can use it while it is open: no other open
// is allowed on Windows; elsewhere the file holds an exclusive lock that a
// second writer of ours respects, and a busy file is left untouched. A
// read-only file is refused, also for an administrator. nullptr with
// errorCode set (for systemErrorText) on failure.
std::FILE *createFileExclusive(const QString &path, int &errorCode);

// The operating system's text for an error code of a file operation, without
// trailing blanks, line breaks and full stops.
QString systemErrorText(int errorCode);

} // namespace vellmora::platform
