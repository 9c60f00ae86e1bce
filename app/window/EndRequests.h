#pragma once

#include <QSocketNotifier>
#include <memory>

class QApplication;
class TForm1;

// How the window follows the system's requests to end the program. A kill
// may follow such a request within seconds, while a run against a device
// that does not answer can take many minutes, so the settings are written at
// once; the end itself comes as a normal close, after the run.
namespace vellmora::endRequests {

// SIGTERM and SIGINT, which arrive as bytes on readEnd (from
// platform::watchTerminationSignals): each closes the window as its close box
// does, and when a run holds the close back, writes the settings at once.
// Nothing when readEnd is -1.
std::unique_ptr<QSocketNotifier> closeOnTerminationSignal(int readEnd, TForm1 &window);

// The session manager's request to save its data: the settings are written
// at once.
void saveSettingsWhenSessionEnds(QApplication &application, TForm1 &window);

} // namespace vellmora::endRequests
