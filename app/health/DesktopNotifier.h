#pragma once

#include <QtGlobal>
#include <optional>

namespace vellmora {

struct HealthNotice;

// Shows notice on the desktop of the user the program runs for, from a
// process without a window (a timer's --collect), with the program's icon
// and name, in place of the notice notice.replaces where the desktop still
// shows that one. Answers the desktop's id of the notice (0 where the
// desktop gives none), or nothing where there is no desktop to tell (no
// notification service, no session bus, no taskbar), never an error.
// Returns within a few seconds at most.
std::optional<quint32> showDesktopNotice(const HealthNotice &notice);

} // namespace vellmora
