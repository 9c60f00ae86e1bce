#pragma once

#include "ServerProcess.h"
#include "TempDir.h"

#include <QString>
#include <QThread>
#include <memory>

class QDBusVirtualObject;

namespace vellmora::test {

// A Secret Service that never answers, as a keyring does whose prompt for
// its password nobody sees: a private session bus (dbus-daemon) on which this
// process owns org.freedesktop.secrets and, on a thread of its own, takes
// every call without a word, but for the question whether a collection is
// locked, which it answers "no". Everything is stopped with the object.
class SilentSecretService
{
public:
    // Throws std::runtime_error when the bus does not run within 15 s or the
    // name cannot be had.
    SilentSecretService();
    ~SilentSecretService();

    SilentSecretService(const SilentSecretService &) = delete;
    SilentSecretService &operator=(const SilentSecretService &) = delete;

    // For DBUS_SESSION_BUS_ADDRESS.
    QString busAddress() const { return m_busAddress; }

private:
    TempDir m_dir;
    QString m_busAddress;
    std::unique_ptr<ServerProcess> m_bus;
    QThread m_thread;
    QDBusVirtualObject *m_silence = nullptr; // lives on m_thread
};

} // namespace vellmora::test
