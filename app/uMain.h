#pragma once

#include "FormatSettings.h"

#include <QWidget>
#include <memory>

class LabeledEdit;
class LogPane;
class QLabel;
class QPushButton;

namespace vellmora {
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
    // written back to when the window is destroyed.
    TForm1(const QString &settingsFile, const vellmora::FormatSettings &formatSettings,
           QWidget *parent = nullptr);
    ~TForm1() override;

    // Writes the four fields to the settings file.
    void WriteINI();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void FormDestroy();
    void btnDownloadLogfilesClick();
    void LoadINI();
    vellmora::AppSettings fieldTexts() const;
    void setImprint(const QString &text);

    LabeledEdit *lbledtURL;
    QPushButton *btnDownloadLogfiles;
    LabeledEdit *lbledtMaxLogfilesOnServer;
    LabeledEdit *lbledtTargetDirectory;
    LabeledEdit *lbledtCsvFile;
    LogPane *redtLog;
    QLabel *lblImpressum;

    std::unique_ptr<vellmora::IniFile> mINI;

    QString m_settingsFile;
    vellmora::FormatSettings m_formatSettings;
};
