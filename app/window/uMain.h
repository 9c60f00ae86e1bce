#pragma once

#include "FormatSettings.h"

#include <QWidget>
#include <memory>

class LabeledEdit;
class LogPane;
class QLabel;
class QPushButton;

namespace vellmora {
class Clock;
class CollectionRunner;
class IniFile;
struct AppSettings;
} // namespace vellmora

// The program's one window: the four settings fields, the button that starts
// a collection run, the pane that shows the value history, and the imprint.
// It only shows and forwards; the run, the history and the settings file
// live in classes of their own.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    // settingsFile: the settings file the fields are loaded from at once and
    // written back to when the window is destroyed. formatSettings and clock:
    // what every run prints its values with and counts its days from; clock
    // must outlive the window.
    TForm1(const QString &settingsFile, const vellmora::FormatSettings &formatSettings,
           const vellmora::Clock &clock, QWidget *parent = nullptr);
    // Waits for a run in progress to end.
    ~TForm1() override;

    // Writes the four fields to the settings file.
    void WriteINI();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormDestroy();
    void btnDownloadLogfilesClick();
    void LoadINI();

    vellmora::AppSettings fieldTexts() const;
    void setImprint(const QString &text);
    void setRunning(bool running);
    void runFinished(bool succeeded, const QString &failure);

    LabeledEdit *lbledtURL;
    QPushButton *btnDownloadLogfiles;
    LabeledEdit *lbledtMaxLogfilesOnServer;
    LabeledEdit *lbledtTargetDirectory;
    LabeledEdit *lbledtCsvFile;
    LogPane *redtLog;
    QLabel *lblImpressum;

    std::unique_ptr<vellmora::IniFile> mINI;

    QString m_settingsFile;
    std::unique_ptr<vellmora::CollectionRunner> m_runner;
    bool m_closeRequested = false;
    QWidget *m_focusAwayFromButton = nullptr;
};
