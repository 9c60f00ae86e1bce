#pragma once

#include <QObject>
#include <QString>
#include <functional>

class LogPane;
class QWidget;

// Opens "Archive older years…" from the log pane's menu for the history
// that historyFile names, keeping the days that dayCount (the day count
// field's text) looks back; the move itself is HistoryArchive's, under the
// history's lock, so a run going on meanwhile makes it refuse.
class ArchiveLauncher : public QObject
{
    Q_OBJECT

public:
    ArchiveLauncher(QWidget *mainWindow, LogPane *pane, std::function<QString()> historyFile,
                    std::function<QString()> dayCount);

    void open();

private:
    QWidget *m_mainWindow;
    std::function<QString()> m_historyFile;
    std::function<QString()> m_dayCount;
};
