#include "uMain.h"

#include "AppSettings.h"
#include "ArchiveLauncher.h"
#include "CollectionRunner.h"
#include "ConsumptionLauncher.h"
#include "DailyCollectionLauncher.h"
#include "ErrorDisplay.h"
#include "IniFile.h"
#include "LabeledEdit.h"
#include "LogPane.h"
#include "LogPaneToolTip.h"
#include "PublishingLauncher.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

QFont windowFont()
{
    const QString tahoma = u"Tahoma"_s;
    QFont font(QFontDatabase::families().contains(tahoma) ? tahoma : u"sans-serif"_s);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

} // namespace

TForm1::TForm1(const QString &settingsFile, const vellmora::FormatSettings &formatSettings,
               const vellmora::Clock &clock, QWidget *parent)
    : QWidget(parent), m_settingsFile(settingsFile),
      m_runner(std::make_unique<vellmora::CollectionRunner>(formatSettings, clock))
{
    setObjectName(u"Form1"_s);
    QCoreApplication::instance()->installEventFilter(this);
    setWindowTitle(u"Vellmora"_s);
    setFont(windowFont());
    resize(453, 523);

    // Created in tab order; every control keeps its place when the window grows.
    lbledtURL = new LabeledEdit(u"URL to Logfile-Path on Device:"_s, {28, 36, 273, 21}, this);
    btnDownloadLogfiles = new QPushButton(u"Download datafiles and generate CSV"_s, this);
    btnDownloadLogfiles->setGeometry(28, 174, 273, 25);
    lbledtMaxLogfilesOnServer =
        new LabeledEdit(u"Download past # days:"_s, {323, 36, 114, 21}, this);
    lbledtTargetDirectory = new LabeledEdit(u"Download datafiles to:"_s, {28, 84, 273, 21}, this);
    lbledtCsvFile = new LabeledEdit(u"Output CSV-File:"_s, {28, 131, 273, 21}, this);
    redtLog = new LogPane(this);
    redtLog->setGeometry(28, 220, 273, 277);
    lblImpressum = new QLabel(this);
    lblImpressum->setWordWrap(true);
    lblImpressum->move(316, 468);

    lbledtURL->setObjectName(u"lbledtURL"_s);
    btnDownloadLogfiles->setObjectName(u"btnDownloadLogfiles"_s);
    lbledtMaxLogfilesOnServer->setObjectName(u"lbledtMaxLogfilesOnServer"_s);
    lbledtTargetDirectory->setObjectName(u"lbledtTargetDirectory"_s);
    lbledtCsvFile->setObjectName(u"lbledtCsvFile"_s);
    redtLog->setObjectName(u"redtLog"_s);
    lblImpressum->setObjectName(u"lblImpressum"_s);

    setTabOrder(lbledtURL, btnDownloadLogfiles);
    setTabOrder(btnDownloadLogfiles, lbledtMaxLogfilesOnServer);
    setTabOrder(lbledtMaxLogfilesOnServer, lbledtTargetDirectory);
    setTabOrder(lbledtTargetDirectory, lbledtCsvFile);
    setTabOrder(lbledtCsvFile, redtLog);

    connect(btnDownloadLogfiles, &QPushButton::clicked, this, &TForm1::btnDownloadLogfilesClick);
    connect(m_runner.get(), &vellmora::CollectionRunner::historyCleared, redtLog,
            &LogPane::clearLines);
    connect(m_runner.get(), &vellmora::CollectionRunner::linesAppended, redtLog,
            &LogPane::linesWaiting);
    // No runner once a window destroyed during a run has waited for it.
    redtLog->setLineSource([this] { return m_runner ? m_runner->takeLines() : QStringList(); });
    connect(m_runner.get(), &vellmora::CollectionRunner::finished, this, &TForm1::runFinished);
    // Owned by the window, like its controls.
    const auto historyFile = [this] { return lbledtCsvFile->text(); };
    new ConsumptionLauncher(this, redtLog, m_runner.get(), formatSettings, historyFile,
                            m_settingsFile);
    new ArchiveLauncher(this, redtLog, historyFile,
                        [this] { return lbledtMaxLogfilesOnServer->text(); });
    auto *daily = new DailyCollectionLauncher(this, redtLog, historyFile, m_settingsFile);
    auto *publishing =
        new PublishingLauncher(this, redtLog, m_runner.get(), historyFile, m_settingsFile);
    auto *toolTip = new LogPaneToolTip(redtLog);
    toolTip->addNotice([daily] { return daily->notice(); });
    toolTip->addNotice([publishing] { return publishing->notice(); });

    vellmora::errorDisplay::guard(this, [this] { FormCreate(); });
}

TForm1::~TForm1()
{
    vellmora::errorDisplay::guard(nullptr, [this] { FormDestroy(); });
    // Destroyed during a run, the window waits here for the run to end, so
    // that the run still writes its history file; what the run reports
    // meanwhile reaches nobody.
    if (m_runner->isRunning()) {
        m_runner.reset();
        QGuiApplication::restoreOverrideCursor();
    }
}

void TForm1::FormCreate()
{
    mINI = std::make_unique<vellmora::IniFile>(m_settingsFile);
    LoadINI();
    redtLog->clear();
    setImprint(u"\u00A9 2026 The Vellmora developers\nVersion "_s +
               QStringLiteral(VELLMORA_VERSION));
}

void TForm1::setImprint(const QString &text)
{
    // The label grows down from its corner. A line wider than the room up to
    // the right edge of the day count field breaks at a blank instead of
    // running off the window.
    constexpr int kRightEdge = 437;
    lblImpressum->setText(text);
    const int textWidth = lblImpressum->fontMetrics().size(0, text).width();
    const int width = std::min(textWidth, kRightEdge - lblImpressum->x());
    lblImpressum->resize(width, lblImpressum->heightForWidth(width));
}

void TForm1::FormDestroy()
{
    WriteINI();
    mINI.reset();
}

void TForm1::LoadINI()
{
    const auto settings = vellmora::AppSettings::read(*mINI);
    lbledtURL->setText(settings.url);
    lbledtMaxLogfilesOnServer->setText(settings.countLogfiles);
    lbledtTargetDirectory->setText(settings.log);
    lbledtCsvFile->setText(settings.csvFile);
}

void TForm1::WriteINI()
{
    fieldTexts().write(*mINI);
}

vellmora::AppSettings TForm1::fieldTexts() const
{
    return {lbledtURL->text(), lbledtMaxLogfilesOnServer->text(), lbledtTargetDirectory->text(),
            lbledtCsvFile->text()};
}

void TForm1::btnDownloadLogfilesClick()
{
    if (m_runner->isRunning())
        return;
    // The run goes first: on X11 the busy cursor's first use reads it from the
    // cursor theme, many milliseconds, and nothing the run reports arrives
    // before this returns.
    m_runner->start({lbledtURL->text(), lbledtMaxLogfilesOnServer->text(),
                     lbledtTargetDirectory->text(), lbledtCsvFile->text()});
    setRunning(true);
}

void TForm1::runFinished(bool succeeded, const QString &failure)
{
    redtLog->showPendingLines();
    setRunning(false);
    if (!succeeded)
        vellmora::errorDisplay::showError(failure, this);
    if (std::exchange(m_closeRequested, false))
        close();
}

void TForm1::setRunning(bool running)
{
    // The fields stay readable and selectable; what the run took from them
    // cannot change under it.
    for (LabeledEdit *field :
         {lbledtURL, lbledtMaxLogfilesOnServer, lbledtTargetDirectory, lbledtCsvFile})
        field->setReadOnly(running);
    redtLog->setReadOnly(running);

    if (running) {
        const bool buttonHadFocus = btnDownloadLogfiles->hasFocus();
        btnDownloadLogfiles->setEnabled(false);
        // Disabling moved the focus on; it goes back unless the user moved it.
        m_focusAwayFromButton = buttonHadFocus ? focusWidget() : nullptr;
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    } else {
        QGuiApplication::restoreOverrideCursor();
        btnDownloadLogfiles->setEnabled(true);
        if (m_focusAwayFromButton && focusWidget() == m_focusAwayFromButton)
            btnDownloadLogfiles->setFocus();
        m_focusAwayFromButton = nullptr;
    }
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // The user changed the system's regional settings: the next run prints
    // and reads numbers in the new format. Watched on the application, which
    // passes the change on to its windows on Linux but not on Windows.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::LocaleChange)
        m_runner->setFormatSettings(vellmora::FormatSettings::fromSystem());
    return QWidget::eventFilter(watched, event);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (m_runner->isRunning()) {
        // Carried out when the run has ended, so that none of its work is lost.
        m_closeRequested = true;
        event->ignore();
        return;
    }
    event->accept();
}
