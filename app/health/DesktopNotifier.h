#pragma once

namespace vellmora {

struct HealthNotice;

// Shows notice on the desktop of the user the program runs for, from a
// process without a window (a timer's --collect), with the program's icon
// and name. Answers whether the desktop took it: false where there is no
// desktop to tell (no notification service, no session bus, no taskbar),
// never an error. Returns within a few seconds at most.
bool showDesktopNotice(const HealthNotice &notice);

} // namespace vellmora
