#include "LogPane.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <memory>

LogPane::LogPane(QWidget *parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the next control, as in the other fields.
    setTabChangesFocus(true);

    // The text control paints the selection in the inactive colours while the
    // pane has no focus; making those invisible hides the selection.
    QPalette colours = palette();
    colours.setColor(QPalette::Inactive, QPalette::Highlight, Qt::transparent);
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     colours.color(QPalette::Inactive, QPalette::Text));
    setPalette(colours);
}

namespace {

// Marks the one block of a document that holds one empty line: an empty
// document looks the same, and appendPlainText would fill that line instead
// of adding the next one after it.
constexpr int kEmptyFirstLine = 1;

} // namespace

void LogPane::appendLine(const QString &line)
{
    QTextDocument *lines = document();
    if (lines->isEmpty() && lines->firstBlock().userState() == kEmptyFirstLine) {
        QTextCursor cursor(lines);
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock();
        cursor.insertText(line);
    } else {
        appendPlainText(line);
        if (lines->isEmpty())
            lines->firstBlock().setUserState(kEmptyFirstLine);
    }
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void LogPane::contextMenuEvent(QContextMenuEvent *event)
{
    const std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    menu->addSeparator();
    menu->addAction(QStringLiteral("Show consumption\u2026"), this, &LogPane::consumptionRequested);
    menu->exec(event->globalPos());
}
