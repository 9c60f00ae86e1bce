#pragma once

#include "PublishingRunner.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <functional>
#include <optional>

class LogPane;
class PublishingDialog;
class QWidget;

namespace vellmora {
class CollectionRunner;
class HomeAssistantWatcher;
} // namespace vellmora

// Publishes the history after every collection run of the window that
// succeeded, without a word from the window itself: how it went is the
// pane's tooltip and the Publishing dialog's, which the log pane's menu
// opens. While the window is open, Home Assistant gets the broker's
// messages again whenever it says it came online.
class PublishingLauncher : public QObject
{
    Q_OBJECT

public:
    PublishingLauncher(QWidget *mainWindow, LogPane *pane, vellmora::CollectionRunner *collection,
                       std::function<QString()> historyFile, QString settingsFile);
    // Waits for a publishing in progress and for the watcher's thread, each
    // bounded by the targets' limits.
    ~PublishingLauncher() override;

    void open();

    // How the last publishing went, for the pane's tooltip; empty before
    // the first.
    QString notice() const;

private:
    void collectionFinished(bool succeeded);
    void publishingFinished(const vellmora::PublishingOutcome &outcome);

    QWidget *m_mainWindow;
    std::function<QString()> m_historyFile;
    QString m_settingsFile;
    vellmora::PublishingRunner m_runner;
    std::optional<vellmora::PublishingOutcome> m_last;
    QPointer<PublishingDialog> m_dialog;
    QThread m_watcherThread;
    vellmora::HomeAssistantWatcher *m_watcher; // lives on m_watcherThread
};
