#pragma once

#include "Scheduler.h"

#include <QString>

namespace vellmora {

// The job as a timer and a service of the user's systemd manager: the unit
// files in unitFolder (~/.config/systemd/user), enabled and started through
// `systemctl --user`.
class SystemdUserScheduler final : public Scheduler
{
public:
    explicit SystemdUserScheduler(QString unitFolder,
                                  QString systemctl = QStringLiteral("systemctl"));

    // Whether this session has a user manager to talk to.
    static bool available();
    // $XDG_CONFIG_HOME/systemd/user, else ~/.config/systemd/user.
    static QString defaultUnitFolder();

    ScheduleState state(const QString &id) const override;
    void set(const ScheduledJob &job) override;
    void remove(const QString &id) override;

private:
    QString unitPath(const QString &id, QStringView suffix) const;
    // systemctl --user arguments...; raises EScheduleError when it fails.
    void systemctl(const QStringList &arguments) const;

    QString m_unitFolder;
    QString m_systemctl;
};

} // namespace vellmora
