#pragma once

#include <QDate>
#include <QString>

namespace vellmora {

class HistoryLock;

struct AppSettings;
struct CommandLine;

// `Vellmora --archive`: moves the history's oldest whole years into its
// archive (HistoryArchive) and says what moved where; with --dry-run only
// says it. Reads the settings file for the history file and the days a run
// looks back. Answers the exit code: 0, also when nothing moves; 1 when the
// history or its archive cannot be read or written, the archive does not
// fit the history or a run holds it, with the message on standard error
// after "Vellmora: ".
int runArchive(const CommandLine &command, const QString &settingsFile);

// Before a --collect collects: when the history could not take another
// kAutoArchiveDays days of lines at its pace, moves its oldest whole years
// into the archive, so that the run can add its days. Tells what moved where
// once, on standard output unless quiet and on the desktop; a failure on
// standard error, after which the run goes on and fails where it must.
// The window's runs never archive by themselves.
inline constexpr qint64 kAutoArchiveDays = 60;
// held: the history's lock, which the run holds from before this to its end.
void archiveBeforeCollecting(const AppSettings &settings, QDate today, bool quiet,
                             const HistoryLock &held);

} // namespace vellmora
