#include "LogPane.h"

#include <QScrollBar>
#include <chrono>

namespace {

// One screen refresh at 60 Hz: each pane update lays out and repaints, and a
// year's lines one by one would cost more than collecting them.
constexpr std::chrono::milliseconds kFrame{16};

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
    if (m_frameTimer.isActive())
        return;
    // A line after a quiet spell shows at once; the ones on its heels wait
    // for the rest of the frame.
    const auto shownAgo = std::chrono::milliseconds(
        m_sinceShown.isValid() ? m_sinceShown.elapsed() : kFrame.count());
    if (shownAgo >= kFrame)
        showPendingLines();
    else
        m_frameTimer.start(kFrame - shownAgo);
}

void LogPane::showPendingLines()
{
    m_frameTimer.stop();
    if (m_pending.isEmpty())
        return;
    // One insertion: the line breaks become the lines' own paragraphs.
    appendPlainText(m_pending.join(u'\n'));
    m_pending.clear();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    m_sinceShown.start();
}

void LogPane::clearLines()
{
    m_frameTimer.stop();
    m_pending.clear();
    clear();
}
