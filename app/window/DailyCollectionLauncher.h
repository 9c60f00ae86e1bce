#pragma once

#include <QObject>
#include <QString>
#include <functional>

class LogPane;
class QWidget;

// Opens "Collect every day…" from the log pane's menu for this program and
// its settings file, and lets the pane's tooltip tell of a failed last
// background collection of the history that historyFile names: the window
// never pops up a box by itself for a run nobody watched.
class DailyCollectionLauncher : public QObject
{
    Q_OBJECT

public:
    DailyCollectionLauncher(QWidget *mainWindow, LogPane *pane,
                            std::function<QString()> historyFile, QString settingsFile);

    void open();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_mainWindow;
    QWidget *m_paneViewport;
    std::function<QString()> m_historyFile;
    QString m_settingsFile;
};
