#include "CollectionRunner.h"

#include "ErrorDisplay.h"

namespace vellmora {

namespace {

// Hands what the run reports to the runner's signals, on the run's thread;
// Qt queues them for the threads of their receivers.
class SignalingObserver final : public RunObserver
{
public:
    explicit SignalingObserver(CollectionRunner &runner) : m_runner(runner) {}

    void historyCleared() override { Q_EMIT m_runner.historyCleared(); }
    void lineAppended(const QString &line) override { Q_EMIT m_runner.lineAppended(line); }

private:
    CollectionRunner &m_runner;
};

} // namespace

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
    m_thread = std::thread(
        [this, settings, formatSettings = m_formatSettings] { run(settings, formatSettings); });
}

void CollectionRunner::setFormatSettings(const FormatSettings &formatSettings)
{
    m_formatSettings = formatSettings;
}

void CollectionRunner::run(const RunSettings &settings, const FormatSettings &formatSettings)
{
    bool succeeded = false;
    QString failure;
    try {
        SignalingObserver observer(*this);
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
