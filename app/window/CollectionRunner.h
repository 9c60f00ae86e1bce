#pragma once

#include "CollectionRun.h"
#include "FormatSettings.h"
#include "ValueHistory.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace vellmora {

class Clock;

// Runs one collection run at a time on a thread of its own, so that the
// window keeps repainting and the desktop never takes it for hung. The
// thread lives as long as the runner and waits for the runs: one made at
// the click would first wait for its turn on a busy machine. What the run
// reports arrives as signals on the thread that owns the runner, in the
// order in which the run reported it; no failure leaves the run's thread.
// Only the history's new lines wait in the runner until they are taken.
class CollectionRunner : public QObject
{
    Q_OBJECT

public:
    // clock must outlive the runner.
    CollectionRunner(const FormatSettings &formatSettings, const Clock &clock,
                     QObject *parent = nullptr);
    // Waits for a run in progress to end.
    ~CollectionRunner() override;

    // From start() until finished.
    bool isRunning() const { return m_running; }

    // Starts a run with these settings; does nothing while one is in progress.
    void start(const RunSettings &settings);

    // The number format of the runs that start from now on; a run in progress
    // keeps the one it started with.
    void setFormatSettings(const FormatSettings &formatSettings);

    // The lines appended to the history since the last call, oldest first.
    QStringList takeLines();

Q_SIGNALS:
    void historyCleared();
    // Lines wait for takeLines(). Sent once until they are taken: a run that
    // appends a line every millisecond wakes the owner's thread only as often
    // as the owner takes them, not for every line.
    void linesAppended();
    // The run has ended, after all its lines; failure is the message of the
    // failure that ended it, empty after a run that went through.
    void finished(bool succeeded, const QString &failure);

    // From the run's thread to the owner's: the run is over.
    void runEnded(bool succeeded, const QString &failure, QPrivateSignal);

private:
    class Observer;

    struct Run
    {
        RunSettings settings;
        FormatSettings formatSettings;
    };

    void work();
    void run(const RunSettings &settings, const FormatSettings &formatSettings);
    void end(bool succeeded, const QString &failure);
    void appendLine(const QString &line);

    FormatSettings m_formatSettings;
    const Clock &m_clock;
    ValueHistory m_history;
    bool m_running = false;

    std::mutex m_runMutex;
    std::condition_variable m_runDue;
    std::optional<Run> m_next; // for the thread to take up
    bool m_ending = false;     // the thread ends once no run is due
    std::thread m_thread;

    std::mutex m_linesMutex;
    QStringList m_lines;           // appended, not yet taken
    bool m_linesAnnounced = false; // linesAppended sent since the last take
};

} // namespace vellmora
