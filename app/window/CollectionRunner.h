#pragma once

#include "CollectionRun.h"
#include "FormatSettings.h"
#include "ValueHistory.h"

#include <QObject>
#include <QString>
#include <thread>

namespace vellmora {

class Clock;

// Runs one collection run at a time on a thread of its own, so that the
// window keeps repainting and the desktop never takes it for hung. What the
// run reports arrives as signals on the thread that owns the runner, in the
// order in which the run reported it; no failure leaves the run's thread.
class CollectionRunner : public QObject
{
    Q_OBJECT

public:
    // clock must outlive the runner.
    CollectionRunner(const FormatSettings &formatSettings, const Clock &clock,
                     QObject *parent = nullptr);
    // Waits for a run in progress to end.
    ~CollectionRunner() override;

    bool isRunning() const { return m_thread.joinable(); }

    // Starts a run with these settings; does nothing while one is in progress.
    void start(const RunSettings &settings);

    // The number format of the runs that start from now on; a run in progress
    // keeps the one it started with.
    void setFormatSettings(const FormatSettings &formatSettings);

Q_SIGNALS:
    void historyCleared();
    void lineAppended(const QString &line);
    // The run has ended, after all its lines; failure is the message of the
    // failure that ended it, empty after a run that went through.
    void finished(bool succeeded, const QString &failure);

    // From the run's thread to the owner's: the run is over.
    void runEnded(bool succeeded, const QString &failure, QPrivateSignal);

private:
    void run(const RunSettings &settings, const FormatSettings &formatSettings);
    void join(bool succeeded, const QString &failure);

    FormatSettings m_formatSettings;
    const Clock &m_clock;
    ValueHistory m_history;
    std::thread m_thread;
};

} // namespace vellmora
