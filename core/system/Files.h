#pragma once

#include <QString>
#include <cstddef>
#include <cstdio>

// Opening and creating files, and the system's error codes and texts for it.
namespace vellmora::platform {

// Opens a file for reading in binary mode. Other programs may read it too but
// not write it: on Windows the open fails with 32 (in use) while another
// program holds the file open for writing, and no program can open it for
// writing while it is open here. nullptr with errorCode set to the line
// reader's code (see fileErrorCode) on failure.
std::FILE *openFileForReading(const QString &path, int &errorCode);

// Reads up to size bytes of a file opened by openFileForReading; 0 at its
// end. A failed read answers 0 with errorCode set to the line reader's code,
// and leaves errorCode 0 otherwise.
std::size_t readFromFile(std::FILE *file, char *buffer, std::size_t size, const QString &path,
                         int &errorCode);

// The line reader's code for a failed file operation on path, in Windows'
// numbers: 2 file not found, 3 path not found, invalid or too long, 4 too many
// open files, 5 access denied (a folder too), 32 in use, and others.
// From the C library's errno, as every system but Windows reports it:
int fileErrorCode(int errnoValue, const QString &path);
// From Windows' own code (GetLastError): the code itself, except that a name
// or path too long (206) is 3, as for a path over 259 characters.
int windowsFileErrorCode(unsigned long windowsCode);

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
