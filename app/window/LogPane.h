#pragma once

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>
#include <functional>

// The pane that shows the value history: plain lines, wrapped at word
// boundaries for display only, no scroll bars, and a selection that is only
// visible while the pane has the focus.
class LogPane : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit LogPane(QWidget *parent);

    // Adds line as the last line and scrolls it into view. Lines that come
    // faster than the screen refreshes are shown together, at most once a
    // frame.
    void appendLine(const QString &line);
    // Lines that another thread appends: take hands over those that came
    // since it was last called, and linesWaiting() says that some came.
    // The pane takes them when it shows lines, as if appendLine had added
    // them, and so never more than once a frame however fast they come.
    void setLineSource(std::function<QStringList()> take);
    void linesWaiting();
    // Shows the lines still waiting at once.
    void showPendingLines();
    // Empties the pane, including the lines still waiting; those its source
    // holds came later and stay there.
    void clearLines();

Q_SIGNALS:
    // The context menu's "Show consumption…" was chosen.
    void consumptionRequested();
    // "Archive older years…" was chosen.
    void archiveRequested();
    // "Collect every day…" was chosen.
    void dailyCollectionRequested();
    // "Publishing…" was chosen.
    void publishingRequested();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void showWithinFrame();

    std::function<QStringList()> m_takeLines;
    QStringList m_pending;
    QTimer m_frameTimer;
    QElapsedTimer m_sinceShown;
};
