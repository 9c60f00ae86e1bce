/*
 * Ties publishing to the main window: it opens the dialog on the pane's request, starts a
 * publishing run after each successful collection, and keeps the last outcome for notice(). An
 * outcome with MQTT settings is also handed to a watcher object that lives on its own thread. That
 * object is therefore called only through queued invocations, never directly from here.
 */
#include "PublishingLauncher.h"

#include "CollectionRunner.h"
#include "HomeAssistantWatcher.h"
#include "LogPane.h"
#include "PublishingDialog.h"
#include "SystemKeyStore.h"

#include <QProcessEnvironment>

using namespace Qt::StringLiterals;

PublishingLauncher::PublishingLauncher(QWidget *mainWindow, LogPane *pane,
                                       vellmora::CollectionRunner *collection,
                                       std::function<QString()> historyFile, QString settingsFile)
    : QObject(mainWindow), m_mainWindow(mainWindow), m_historyFile(std::move(historyFile)),
      m_settingsFile(std::move(settingsFile)), m_runner(m_settingsFile),
      m_watcher(new vellmora::HomeAssistantWatcher)
{
    connect(pane, &LogPane::publishingRequested, this, &PublishingLauncher::open);
    connect(collection, &vellmora::CollectionRunner::finished, this,
            &PublishingLauncher::collectionFinished);
    connect(&m_runner, &vellmora::PublishingRunner::finished, this,
            &PublishingLauncher::publishingFinished);

    m_watcherThread.setObjectName(u"Home Assistant watcher"_s);
    // The watcher was made without a parent, since an object with a parent cannot change threads.
    // Its deletion is tied to the end of the thread instead.
    m_watcher->moveToThread(&m_watcherThread);
    connect(&m_watcherThread, &QThread::finished, m_watcher, &QObject::deleteLater);
    m_watcherThread.start();
}

PublishingLauncher::~PublishingLauncher()
{
    m_watcherThread.quit();
    // Waits until the thread has ended, because destroying a QThread that still runs aborts the
    // program.
    m_watcherThread.wait();
}

void PublishingLauncher::open()
{
    // The user is there to answer the keyring's prompt for its password.
    const std::unique_ptr<vellmora::KeyStore> keyStore =
        vellmora::systemKeyStore(std::chrono::minutes(2));
    PublishingDialog dialog(m_settingsFile, QProcessEnvironment::systemEnvironment(), *keyStore,
                            notice(), m_mainWindow);
    m_dialog = &dialog;
    dialog.exec();
}

QString PublishingLauncher::notice() const
{
    return m_last ? m_last->description(QDateTime::currentDateTime()) : QString();
}

void PublishingLauncher::collectionFinished(bool succeeded)
{
    if (succeeded)
        m_runner.start(m_historyFile());
}

void PublishingLauncher::publishingFinished(const vellmora::PublishingOutcome &outcome)
{
    // An empty outcome does not replace the last one, so the notice keeps telling of the last run
    // that had something to tell.
    if (!outcome.isEmpty()) {
        m_last = outcome;
        if (m_dialog)
            m_dialog->setLastPublishing(notice());
    }
    if (outcome.mqtt) {
        // A lost session comes back with the next publishing that reached the broker.
        QMetaObject::invokeMethod(
            m_watcher, [watcher = m_watcher, settings = *outcome.mqtt,
                        messages = outcome.mqttMessages] { watcher->watch(settings, messages); });
    } else if (!outcome.mqttOn && outcome.failure.isEmpty()) {
        // The watcher stops only when MQTT is off and the run had no failure; after a failure it
        // goes on as before.
        QMetaObject::invokeMethod(m_watcher, &vellmora::HomeAssistantWatcher::stop);
    }
}
