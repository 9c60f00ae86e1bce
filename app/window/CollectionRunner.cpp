#include "CollectionRunner.h"

#include "ErrorDisplay.h"

#include <utility>

namespace vellmora {

// Hands what the run reports to the runner, on the run's thread: the
// clearing as a signal, which Qt queues for the threads of its receivers,
// the lines to wait for takeLines().
class CollectionRunner::Observer final : public RunObserver
{
public:
    explicit Observer(CollectionRunner &runner) : m_runner(runner) {}

    void historyCleared() override { Q_EMIT m_runner.historyCleared(); }
    void lineAppended(const QString &line) override { m_runner.appendLine(line); }

private:
    CollectionRunner &m_runner;
};

CollectionRunner::CollectionRunner(const FormatSettings &formatSettings, const Clock &clock,
                                   QObject *parent)
    : QObject(parent), m_formatSettings(formatSettings), m_clock(clock)
{
    connect(this, &CollectionRunner::runEnded, this, &CollectionRunner::end, Qt::QueuedConnection);
    m_thread = std::thread([this] { work(); });
}

CollectionRunner::~CollectionRunner()
{
    {
        const std::lock_guard lock(m_runMutex);
        m_ending = true;
    }
    m_runDue.notify_one();
    m_thread.join();
}

void CollectionRunner::start(const RunSettings &settings)
{
    if (isRunning())
        return;
    m_running = true;
    {
        // Lines that nobody took belong to a run that is over.
        const std::lock_guard lock(m_linesMutex);
        m_lines.clear();
        m_linesAnnounced = false;
    }
    {
        const std::lock_guard lock(m_runMutex);
        m_next = Run{settings, m_formatSettings};
    }
    m_runDue.notify_one();
}

void CollectionRunner::work()
{
    std::unique_lock lock(m_runMutex);
    for (;;) {
        // A run that was started still goes through when the runner ends.
        m_runDue.wait(lock, [this] { return m_next || m_ending; });
        if (!m_next)
            return;
        const Run due = *std::exchange(m_next, std::nullopt);
        lock.unlock();
        run(due.settings, due.formatSettings);
        lock.lock();
    }
}

void CollectionRunner::setFormatSettings(const FormatSettings &formatSettings)
{
    m_formatSettings = formatSettings;
}

QStringList CollectionRunner::takeLines()
{
    const std::lock_guard lock(m_linesMutex);
    m_linesAnnounced = false;
    return std::exchange(m_lines, {});
}

void CollectionRunner::appendLine(const QString &line)
{
    bool announce = false;
    {
        const std::lock_guard lock(m_linesMutex);
        m_lines.append(line);
        announce = !std::exchange(m_linesAnnounced, true);
    }
    if (announce)
        Q_EMIT linesAppended();
}

void CollectionRunner::run(const RunSettings &settings, const FormatSettings &formatSettings)
{
    bool succeeded = false;
    QString failure;
    try {
        Observer observer(*this);
        CollectionRun(m_history, formatSettings, m_clock, observer).run(settings);
        succeeded = true;
    } catch (const std::exception &e) {
        failure = errorDisplay::messageOf(e);
    }
    Q_EMIT runEnded(succeeded, failure, QPrivateSignal());
}

void CollectionRunner::end(bool succeeded, const QString &failure)
{
    m_running = false;
    Q_EMIT finished(succeeded, failure);
}

} // namespace vellmora
