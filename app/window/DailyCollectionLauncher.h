#pragma once

#include <QObject>
#include <QString>
#include <functional>

class LogPane;
class QWidget;

// Opens "Collect every day…" from the log pane's menu for this program and
// its settings file, and tells the pane's tooltip of the background
// collection of the history that historyFile names: its health when that is
// bad, else a failed last run.
class DailyCollectionLauncher : public QObject
{
    Q_OBJECT

public:
    DailyCollectionLauncher(QWidget *mainWindow, LogPane *pane,
                            std::function<QString()> historyFile, QString settingsFile);

    void open();

    // The collection's health when it is bad, else the last background
    // collection when it failed, for the pane's tooltip; empty otherwise.
    QString notice() const;

private:
    // What is wrong with the background collection; empty when nothing is.
    QString healthText() const;

    QWidget *m_mainWindow;
    std::function<QString()> m_historyFile;
    QString m_settingsFile;
};
