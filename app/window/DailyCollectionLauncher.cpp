/*
 * Builds the scheduler access afresh for each opening of the dialog and condenses the state of the
 * background collection into one text. open hands a failed setup to the dialog as a problem
 * instead of giving up. healthText serves both the dialog and notice, which falls back on the
 * status of the last run.
 */
#include "DailyCollectionLauncher.h"

#include "AppSettings.h"
#include "Clock.h"
#include "CollectionHealth.h"
#include "CollectionStatus.h"
#include "DailyCollection.h"
#include "DailyCollectionDialog.h"
#include "ErrorDisplay.h"
#include "IniFile.h"
#include "LogPane.h"
#include "Scheduler.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <memory>
#include <optional>

DailyCollectionLauncher::DailyCollectionLauncher(QWidget *mainWindow, LogPane *pane,
                                                 std::function<QString()> historyFile,
                                                 QString settingsFile)
    : QObject(mainWindow), m_mainWindow(mainWindow), m_historyFile(std::move(historyFile)),
      m_settingsFile(std::move(settingsFile))
{
    connect(pane, &LogPane::dailyCollectionRequested, this, &DailyCollectionLauncher::open);
}

void DailyCollectionLauncher::open()
{
    // Declared before daily, which is built on *scheduler, so that it is destroyed after it.
    std::unique_ptr<vellmora::Scheduler> scheduler;
    std::optional<vellmora::DailyCollection> daily;
    QString problem;
    try {
        scheduler = vellmora::systemScheduler();
        // The job reads the settings file the window uses, unless that is
        // the default beside the program.
        const QString configFile =
            QFileInfo(m_settingsFile) == QFileInfo(vellmora::settingsFilePath()) ? QString()
                                                                                 : m_settingsFile;
        daily.emplace(*scheduler, QCoreApplication::applicationFilePath(), configFile);
    } catch (const std::exception &error) {
        problem = vellmora::errorDisplay::messageOf(error);
    }
    // An exception above leaves daily empty; the dialog then gets null and the reason.
    DailyCollectionDialog dialog(daily ? &*daily : nullptr, problem, m_historyFile(), m_mainWindow);
    dialog.showHealth(healthText());
    dialog.exec();
}

// Reads the settings file anew on each call, so countLogfiles and url are the values last written
// there.
QString DailyCollectionLauncher::healthText() const
{
    // The settings as the daily job reads them.
    const vellmora::AppSettings settings =
        vellmora::AppSettings::read(vellmora::IniFile(m_settingsFile));
    return vellmora::CollectionHealth::read(m_historyFile(), settings.countLogfiles, settings.url,
                                            vellmora::SystemClock())
        .text();
}

QString DailyCollectionLauncher::notice() const
{
    if (QString health = healthText(); !health.isEmpty())
        return health;
    const auto status =
        vellmora::CollectionStatus::read(vellmora::CollectionStatus::pathFor(m_historyFile()));
    // No status and a successful one both give an empty text.
    return status && !status->succeeded() ? status->description() : QString();
}
