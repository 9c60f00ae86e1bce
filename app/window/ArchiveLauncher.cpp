/*
 * Works out the archive plan when the menu entry is chosen, shows it in a modal dialog and carries
 * out the move when the dialog asks for it. Plan and move go through the same HistoryArchive.
 * Failures of either become text in the dialog.
 */
#include "ArchiveLauncher.h"

#include "ArchiveDialog.h"
#include "Clock.h"
#include "ErrorDisplay.h"
#include "HistoryArchive.h"
#include "LogPane.h"
#include "StrToInt.h"

#include <optional>

ArchiveLauncher::ArchiveLauncher(QWidget *mainWindow, LogPane *pane,
                                 std::function<QString()> historyFile,
                                 std::function<QString()> dayCount)
    : QObject(mainWindow), m_mainWindow(mainWindow), m_historyFile(std::move(historyFile)),
      m_dayCount(std::move(dayCount))
{
    connect(pane, &LogPane::archiveRequested, this, &ArchiveLauncher::open);
}

void ArchiveLauncher::open()
{
    // The fields as they are now: a run takes them the same way.
    const vellmora::HistoryArchive archive(m_historyFile());
    // Taken once, so plan and move use the same day even when midnight passes while the dialog is
    // open.
    const QDate today = vellmora::SystemClock().today();
    qint32 reachDays = 0;
    QString plan;
    bool canArchive = false;
    try {
        reachDays = vellmora::StrToInt(m_dayCount());
        const vellmora::ArchivePlan planned = archive.plan(today, reachDays);
        plan = archive.describe(planned, false);
        canArchive = !planned.movesNothing();
    } catch (const std::exception &error) {
        // canArchive is still false here, so Archive stays hidden and a reachDays left at 0 never
        // reaches archive().
        plan = vellmora::errorDisplay::boxText(vellmora::errorDisplay::messageOf(error));
    }
    ArchiveDialog dialog(plan, canArchive, m_mainWindow);
    connect(&dialog, &ArchiveDialog::archiveRequested, &dialog, [&] {
        // Caught here because Qt does not support exceptions that leave a slot.
        try {
            dialog.showDone(archive.describe(archive.archive(today, reachDays), true));
        } catch (const std::exception &error) {
            dialog.showProblem(
                vellmora::errorDisplay::boxText(vellmora::errorDisplay::messageOf(error)));
        }
    });
    dialog.exec();
}
