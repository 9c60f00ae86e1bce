#pragma once

#include "ServerProcess.h"
#include "TempDir.h"

#include <QProcessEnvironment>
#include <QString>
#include <memory>

namespace vellmora::test {

// A real GNOME keyring for one test: gnome-keyring-daemon's Secret Service
// on a private session bus (dbus-daemon with a configuration of its own that
// starts no service by itself), its keyrings in a temporary home, its login
// keyring created and unlocked with a password of the test's. Everything is
// stopped with the object.
class KeyringService
{
public:
    // Throws std::runtime_error when a part does not run within 15 s.
    KeyringService();
    ~KeyringService();

    KeyringService(const KeyringService &) = delete;
    KeyringService &operator=(const KeyringService &) = delete;

    // For DBUS_SESSION_BUS_ADDRESS.
    QString busAddress() const { return m_busAddress; }
    // base with the bus of this keyring.
    QProcessEnvironment environment(QProcessEnvironment base) const;

    // Locks the login keyring, as a session does that has not unlocked it.
    void lock();

    // What Debian's secret-tool prints for every item whose attribute has
    // that value, secrets and labels included; empty when none.
    QString search(const QString &attribute, const QString &value) const;
    // Deletes those items with secret-tool, as a user would in Seahorse.
    void clear(const QString &attribute, const QString &value) const;

private:
    QString secretTool(const QStringList &arguments) const;

    TempDir m_dir;
    QString m_busAddress;
    std::unique_ptr<ServerProcess> m_bus;
    std::unique_ptr<ServerProcess> m_keyring;
};

} // namespace vellmora::test
