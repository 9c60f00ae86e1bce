#pragma once

#include "Scheduler.h"

#include <QString>

namespace vellmora {

// The job as a marked line of the user's crontab, read and replaced whole
// through the crontab command, which keeps every other line as it was.
class CrontabScheduler final : public Scheduler
{
public:
    explicit CrontabScheduler(QString crontab = QStringLiteral("crontab"));

    // Whether the crontab command is there.
    static bool available();

    ScheduleState state(const QString &id) const override;
    void set(const ScheduledJob &job) override;
    void remove(const QString &id) override;

private:
    QString table() const;
    void install(const QString &table);

    QString m_crontab;
};

} // namespace vellmora
