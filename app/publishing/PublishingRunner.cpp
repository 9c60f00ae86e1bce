/*
 * Runs one publishing at a time on a worker thread and brings its outcome back to the owner's.
 * start() launches the thread, which fills m_outcome and emits runEnded; join() then runs from the
 * owner's event loop, ends the thread and emits finished. m_outcome needs no lock because it is
 * read only after the thread is joined.
 */
#include "PublishingRunner.h"

#include "Exceptions.h"
#include "HistoryPublication.h"

#include <QStringList>
#include <algorithm>
#include <utility>

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

PublishingOutcome publish(const QString &settingsFile, const QString &historyFile,
                          const TlsRoots &roots)
{
    PublishingOutcome outcome;
    try {
        HistoryPublication publication(settingsFile, historyFile, roots);
        outcome.mqttOn = publication.settings().mqtt.isEnabled();
        if (!publication.isEnabled())
            return outcome;
        outcome.results = publication.run();
        // With MQTT on, its result comes first, so front() is the broker's.
        if (outcome.mqttOn && outcome.results.front().ok()) {
            outcome.mqtt = publication.settings().mqtt;
            outcome.mqttMessages = publication.mqttMessages();
        }
    } catch (const std::exception &error) {
        // A broken setting raises only for a target that is switched on.
        outcome.failure = messageOf(error);
    }
    outcome.time = QDateTime::currentDateTime();
    return outcome;
}

} // namespace

// An outcome without results or failure counts as ok too.
bool PublishingOutcome::ok() const
{
    return failure.isEmpty() &&
           std::ranges::all_of(results, [](const PublishResult &result) { return result.ok(); });
}

QString PublishingOutcome::description(const QDateTime &now) const
{
    const QString when = time.date() == now.date() ? time.toString(u"HH:mm"_s)
                                                   : time.toString(u"yyyy-MM-dd HH:mm"_s);
    QStringList parts;
    if (!failure.isEmpty())
        parts << u"failed: "_s + failure;
    for (const PublishResult &result : results)
        parts << (result.ok() ? result.target + u": "_s + result.summary
                              : u"failed: "_s + result.failure);
    return u"Last publishing: %1, %2"_s.arg(when, parts.join(u"; "_s));
}

PublishingRunner::PublishingRunner(QString settingsFile, TlsRoots roots, QObject *parent)
    : QObject(parent), m_settingsFile(std::move(settingsFile)), m_roots(std::move(roots))
{
    // Queued, since the signal comes from the worker: called directly, join() would have the
    // thread join itself.
    connect(this, &PublishingRunner::runEnded, this, &PublishingRunner::join, Qt::QueuedConnection);
}

PublishingRunner::~PublishingRunner()
{
    if (m_thread.joinable())
        m_thread.join();
}

void PublishingRunner::start(const QString &historyFile)
{
    // True until join() has run, even if the thread's work is done, so a joinable m_thread is
    // never assigned over, which would terminate the program.
    if (isRunning()) {
        // Only the latest file is kept: three calls during one run lead to one more run.
        m_nextHistoryFile = historyFile;
        return;
    }
    m_thread = std::thread([this, historyFile] {
        m_outcome = publish(m_settingsFile, historyFile, m_roots);
        Q_EMIT runEnded(QPrivateSignal());
    });
}

void PublishingRunner::join()
{
    m_thread.join();
    // Taken out before start(), whose new thread writes m_outcome again.
    const PublishingOutcome outcome = std::exchange(m_outcome, {});
    if (!m_nextHistoryFile.isEmpty())
        start(std::exchange(m_nextHistoryFile, QString()));
    Q_EMIT finished(outcome);
}

} // namespace vellmora
