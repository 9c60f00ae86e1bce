#include "LogPane.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <chrono>
#include <memory>
#include <utility>

namespace {

// One screen refresh at 60 Hz: each pane update lays out and repaints, and a
// year's lines one by one would cost more than collecting them.
constexpr std::chrono::milliseconds kFrame{16};

// Marks the one block of a document that holds one empty line: an empty
// document looks the same, and appendPlainText would fill that line instead
// of adding the next one after it.
constexpr int kEmptyFirstLine = 1;

} // namespace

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

    m_frameTimer.setSingleShot(true);
    connect(&m_frameTimer, &QTimer::timeout, this, &LogPane::showPendingLines);
}

void LogPane::appendLine(const QString &line)
{
    m_pending.append(line);
    showWithinFrame();
}

void LogPane::setLineSource(std::function<QStringList()> take)
{
    m_takeLines = std::move(take);
}

void LogPane::linesWaiting()
{
    showWithinFrame();
}

void LogPane::showWithinFrame()
{
    if (m_frameTimer.isActive())
        return;
    // A line after a quiet spell shows at once; the ones on its heels wait
    // for the rest of the frame.
    const auto shownAgo =
        std::chrono::milliseconds(m_sinceShown.isValid() ? m_sinceShown.elapsed() : kFrame.count());
    if (shownAgo >= kFrame)
        showPendingLines();
    else
        m_frameTimer.start(kFrame - shownAgo);
}

void LogPane::showPendingLines()
{
    m_frameTimer.stop();
    if (m_takeLines)
        m_pending.append(m_takeLines());
    if (m_pending.isEmpty())
        return;
    // One insertion: the line breaks become the lines' own paragraphs.
    const QString lines = m_pending.join(u'\n');
    m_pending.clear();
    QTextDocument *shown = document();
    if (shown->isEmpty() && shown->firstBlock().userState() == kEmptyFirstLine) {
        QTextCursor cursor(shown);
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock();
        cursor.insertText(lines);
    } else {
        appendPlainText(lines);
        if (shown->isEmpty())
            shown->firstBlock().setUserState(kEmptyFirstLine);
    }
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    m_sinceShown.start();
}

void LogPane::clearLines()
{
    m_frameTimer.stop();
    m_pending.clear();
    clear();
}

void LogPane::contextMenuEvent(QContextMenuEvent *event)
{
    const std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    menu->addSeparator();
    menu->addAction(QStringLiteral("Show consumption\u2026"), this, &LogPane::consumptionRequested);
    menu->addAction(QStringLiteral("Archive older years\u2026"), this, &LogPane::archiveRequested);
    menu->addAction(QStringLiteral("Collect every day\u2026"), this,
                    &LogPane::dailyCollectionRequested);
    menu->addAction(QStringLiteral("Publishing\u2026"), this, &LogPane::publishingRequested);
    menu->exec(event->globalPos());
}
