#pragma once

#include "ServerProcess.h"
#include "TempDir.h"

#include <QString>
#include <memory>
#include <vector>

namespace vellmora::test {

// One notification as the service got it.
struct ReceivedNotification
{
    QString appName;
    QString summary;
    QString body;
    QString icon;
    quint32 id = 0;
};

// A real desktop notification service for one test: Debian's dunst on a
// virtual X display (Xvfb, on a display it picks itself) and on a private
// session bus (dbus-daemon with a configuration of its own that starts no
// service by itself), everything in a temporary folder and stopped with
// the object.
class NotificationService
{
public:
    // Throws std::runtime_error when a part does not run within 15 s.
    NotificationService();
    ~NotificationService();

    NotificationService(const NotificationService &) = delete;
    NotificationService &operator=(const NotificationService &) = delete;

    // For DBUS_SESSION_BUS_ADDRESS.
    QString busAddress() const { return m_busAddress; }
    // ":N", for DISPLAY.
    QString display() const { return m_display; }

    // Every notification the service got so far, oldest first. Those still
    // on screen are closed first, so that dunst's history holds them all.
    std::vector<ReceivedNotification> received() const;
    // How many notifications are on screen or waiting for room there.
    int onScreen() const;

private:
    TempDir m_dir;
    QString m_busAddress;
    QString m_display;
    std::unique_ptr<ServerProcess> m_xvfb;
    std::unique_ptr<ServerProcess> m_bus;
    std::unique_ptr<ServerProcess> m_dunst;
};

} // namespace vellmora::test
