#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace vellmora {

class ValueHistory;

// Appends the history file's lines to history, each line as read (UTF-8 when
// its bytes are valid UTF-8, else the ANSI code page), empty lines included.
// When no file exists at pFileName, appends the header line "Date;Value"
// instead and creates nothing. Raises the line reader's EInOutError and
// EOutOfResources from a line that does not fit; the file is closed either
// way.
void LoadCSV(const QString &pFileName, ValueHistory &history);

// Hands each line of the history file to line, decoded and split as LoadCSV
// reads it, but bounded by nothing but memory. Raises the line reader's
// EInOutError, also when no file exists at pFileName.
void ReadHistoryLines(const QString &pFileName, const std::function<void(const QString &)> &line);

// Writes the history's text as UTF-8 without a byte-order mark to pFileName.
// The path is tested first, in this order: EPathTooLongException,
// ENotSupportedException, EArgumentException, EDirectoryNotFoundException.
// The new text reaches the disk in a file beside the old one, which then takes
// the old file's place in one step: on a failure (EInOutError "Cannot create
// file ...") the old history file is left exactly as it was.
void SaveCSV(const QString &pFileName, const ValueHistory &history);

// Writes lines as SaveCSV writes a history's text, with the same tests and
// failures, but bounded by nothing but memory: archiving rewrites histories
// that may have grown past what a run can load.
void SaveHistoryLines(const QString &pFileName, const QStringList &lines);

} // namespace vellmora
