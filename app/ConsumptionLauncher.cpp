/*
 * Opens the consumption window on Ctrl+G or on the log pane's request, and reloads it when a
 * collection run finishes. The window is created at the first opening and kept, so later openings
 * only refresh and raise it.
 */
#include "ConsumptionLauncher.h"

#include "CollectionRunner.h"
#include "ConsumptionWindow.h"
#include "LogPane.h"

#include <QShortcut>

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
        // A hidden window can be skipped, because open() reads the history again before showing
        // it.
        if (m_window && m_window->isVisible())
            m_window->reload();
    });
}

// Defined here, where ConsumptionWindow is a complete type, as deleting m_window requires.
ConsumptionLauncher::~ConsumptionLauncher() = default;

void ConsumptionLauncher::open()
{
    if (!m_window) {
        m_window = std::make_unique<ConsumptionWindow>(m_formatSettings);
        // Closing the main window still ends the program.
        m_window->setAttribute(Qt::WA_QuitOnClose, false);
    }
    // Asked at each opening, so a changed path switches the window to the other file.
    const QString file = m_historyFile();
    if (file == m_shownFile)
        m_window->reload();
    else
        m_window->showHistory(file);
    m_shownFile = file;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
