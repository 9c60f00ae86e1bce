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
    connect(this, &CollectionRunner::runEnded, this, &CollectionRunner::join, Qt::QueuedConnection);
}

CollectionRunner::~CollectionRunner()
{
    if (m_thread.joinable())
        m_thread.join();
}

void CollectionRunner::start(const RunSettings &settings)
{
    if (isRunning())
        return;
    {
        // Lines that nobody took belong to a run that is over.
        const std::lock_guard lock(m_linesMutex);
        m_lines.clear();
        m_linesAnnounced = false;
    }
    m_thread = std::thread(
        [this, settings, formatSettings = m_formatSettings] { run(settings, formatSettings); });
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

void CollectionRunner::join(bool succeeded, const QString &failure)
{
    m_thread.join();
    Q_EMIT finished(succeeded, failure);
}

} // namespace vellmora
