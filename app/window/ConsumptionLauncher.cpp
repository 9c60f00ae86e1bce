#include "ConsumptionLauncher.h"

#include "CollectionRunner.h"
#include "ConsumptionWindow.h"
#include "LogPane.h"

#include <QDir>
#include <QFileInfo>
#include <QShortcut>
#include <chrono>

namespace {

// A run replaces the history file once, but the day files it downloads may
// share its folder; the window reads the history once things settle.
constexpr std::chrono::milliseconds kSettleTime{250};

} // namespace

ConsumptionLauncher::ConsumptionLauncher(QWidget *mainWindow, LogPane *pane,
                                         const vellmora::CollectionRunner *runner,
                                         const vellmora::FormatSettings &formatSettings,
                                         std::function<QString()> historyFile)
    : QObject(mainWindow), m_formatSettings(formatSettings), m_historyFile(std::move(historyFile))
{
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), mainWindow);
    connect(shortcut, &QShortcut::activated, this, &ConsumptionLauncher::open);
    connect(pane, &LogPane::consumptionRequested, this, &ConsumptionLauncher::open);
    // The run writes the history file at its end, failed or not.
    connect(runner, &vellmora::CollectionRunner::finished, this, [this] {
        if (m_window && m_window->isVisible()) {
            m_window->reload();
            m_shownStamp = fileStamp();
        }
    });
    // Another run (a timer's --collect) replaces the file by a rename, which
    // shows as a change of its folder.
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleTime);
    connect(&m_settle, &QTimer::timeout, this, &ConsumptionLauncher::reloadWhenChanged);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_settle,
            qOverload<>(&QTimer::start));
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, &m_settle, qOverload<>(&QTimer::start));
}

ConsumptionLauncher::~ConsumptionLauncher() = default;

void ConsumptionLauncher::open()
{
    if (!m_window) {
        m_window = std::make_unique<ConsumptionWindow>(m_formatSettings);
        // Closing the main window still ends the program.
        m_window->setAttribute(Qt::WA_QuitOnClose, false);
    }
    const QString file = m_historyFile();
    if (file == m_shownFile)
        m_window->reload();
    else
        m_window->showHistory(file);
    m_shownFile = file;
    m_shownStamp = fileStamp();
    watch(file);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void ConsumptionLauncher::watch(const QString &file)
{
    if (const QStringList watched = m_watcher.files() + m_watcher.directories(); !watched.isEmpty())
        m_watcher.removePaths(watched);
    const QFileInfo info(file);
    if (info.dir().exists())
        m_watcher.addPath(info.absolutePath());
    if (info.isFile())
        m_watcher.addPath(info.absoluteFilePath());
}

void ConsumptionLauncher::reloadWhenChanged()
{
    if (!m_window || !m_window->isVisible())
        return;
    const QString stamp = fileStamp();
    if (stamp == m_shownStamp)
        return;
    m_window->reload();
    m_shownStamp = stamp;
    // A replaced file is a new one to the system: watch it anew.
    watch(m_shownFile);
}

QString ConsumptionLauncher::fileStamp() const
{
    const QFileInfo info(m_shownFile);
    if (!info.exists())
        return {};
    return QString::number(info.size()) + u'/' +
           QString::number(info.lastModified().toMSecsSinceEpoch()) + u'/' +
           QString::number(info.metadataChangeTime().toMSecsSinceEpoch());
}
