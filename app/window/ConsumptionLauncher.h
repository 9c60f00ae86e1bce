#pragma once

#include "FormatSettings.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class ConsumptionWindow;
class LogPane;
class QWidget;

namespace vellmora {
class CollectionRunner;
}

// Opens the "Consumption" window from the main window, with Ctrl+G or the log
// pane's menu entry, on the history file that historyFile names at that
// moment, and has it read the file again after every run: this window's, and
// any other that replaces the file, such as a timer's `--collect`.
class ConsumptionLauncher : public QObject
{
    Q_OBJECT

public:
    ConsumptionLauncher(QWidget *mainWindow, LogPane *pane,
                        const vellmora::CollectionRunner *runner,
                        const vellmora::FormatSettings &formatSettings,
                        std::function<QString()> historyFile);
    ~ConsumptionLauncher() override;

    void open();
    // The window once it has been opened, else null.
    ConsumptionWindow *window() const { return m_window.get(); }

private:
    void watch(const QString &file);
    void reloadWhenChanged();
    // What the shown history file looked like when it was last read.
    QString fileStamp() const;

    vellmora::FormatSettings m_formatSettings;
    std::function<QString()> m_historyFile;
    QString m_shownFile;
    QString m_shownStamp;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    std::unique_ptr<ConsumptionWindow> m_window;
};
