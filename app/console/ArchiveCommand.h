#pragma once

#include <QString>

namespace vellmora {

struct CommandLine;

// `Vellmora --archive`: moves the history's oldest whole years into its
// archive (HistoryArchive) and says what moved where; with --dry-run only
// says it. Reads the settings file for the history file and the days a run
// looks back. Answers the exit code: 0, also when nothing moves; 1 when the
// history or its archive cannot be read or written, the archive does not
// fit the history or a run holds it, with the message on standard error
// after "Vellmora: ".
int runArchive(const CommandLine &command, const QString &settingsFile);

} // namespace vellmora
