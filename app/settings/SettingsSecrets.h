#pragma once

#include <QString>

namespace vellmora {

class IniDocument;

// The settings file may hold the logins of the house's own systems: the
// MQTT broker's password ([MQTT] Password) and the database's token or
// password ([INFLUX] Token, Password), Home Assistant's token
// ([HOMEASSISTANT] Token). Such a file is for its owner's eyes.

// Whether document holds one of those secrets, not empty.
bool holdsSecret(const IniDocument &document);

// On Linux and the like, makes the file at path readable and writable by its
// owner only (mode 0600), creating it empty when it is missing, so that the
// atomic replace that follows gives the new file the same mode before a byte
// of it is written. A read-only file is left alone: its write is refused
// anyway. Answers 0 or the system's error code. On Windows, where the
// profile's own folder keeps others out, it does nothing.
int restrictToOwner(const QString &path);

} // namespace vellmora
