#include "DailyCollectionLauncher.h"

#include "AppSettings.h"
#include "CollectionStatus.h"
#include "DailyCollection.h"
#include "DailyCollectionDialog.h"
#include "ErrorDisplay.h"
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
    DailyCollectionDialog dialog(daily ? &*daily : nullptr, problem, m_historyFile(), m_mainWindow);
    dialog.exec();
}

QString DailyCollectionLauncher::notice() const
{
    const auto status =
        vellmora::CollectionStatus::read(vellmora::CollectionStatus::pathFor(m_historyFile()));
    return status && !status->succeeded() ? status->description() : QString();
}
