#pragma once

#include <QPlainTextEdit>

// The pane that shows the value history: plain lines, wrapped at word
// boundaries for display only, no scroll bars, and a selection that is only
// visible while the pane has the focus.
class LogPane : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit LogPane(QWidget *parent);

    // Adds line as the last line and scrolls it into view.
    void appendLine(const QString &line);

Q_SIGNALS:
    // The context menu's "Show consumption…" was chosen.
    void consumptionRequested();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
};
