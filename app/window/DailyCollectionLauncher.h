#pragma once

#include <QObject>
#include <QString>
#include <functional>

class LogPane;
class QWidget;

// Opens "Collect every day…" from the log pane's menu for this program and
// its settings file, and tells the pane's tooltip of a failed last
// background collection of the history that historyFile names.
class DailyCollectionLauncher : public QObject
{
    Q_OBJECT

public:
    DailyCollectionLauncher(QWidget *mainWindow, LogPane *pane,
                            std::function<QString()> historyFile, QString settingsFile);

    void open();

    // The last background collection when it failed, for the pane's tooltip;
    // empty otherwise.
    QString notice() const;

private:
    QWidget *m_mainWindow;
    std::function<QString()> m_historyFile;
    QString m_settingsFile;
};
