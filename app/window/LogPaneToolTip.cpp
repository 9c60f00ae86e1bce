/*
 * Answers the tooltip events of the pane's viewport with the joined notices, asking the stored
 * callbacks anew each time.
 */
#include "LogPaneToolTip.h"

#include "LogPane.h"

#include <QHelpEvent>
#include <QStringList>
#include <QToolTip>

LogPaneToolTip::LogPaneToolTip(LogPane *pane) : QObject(pane), m_paneViewport(pane->viewport())
{
    // A scroll area's mouse and help events arrive at its viewport, so the filter sits there.
    m_paneViewport->installEventFilter(this);
}

void LogPaneToolTip::addNotice(std::function<QString()> notice)
{
    m_notices.push_back(std::move(notice));
}

QString LogPaneToolTip::text() const
{
    QStringList lines;
    for (const auto &notice : m_notices) {
        if (const QString line = notice(); !line.isEmpty())
            lines << line;
    }
    return lines.join(u'\n');
}

bool LogPaneToolTip::eventFilter(QObject *watched, QEvent *event)
{
    // Only the viewport is asked: events reach it while the pane is destroyed.
    if (watched != m_paneViewport || event->type() != QEvent::ToolTip)
        return QObject::eventFilter(watched, event);
    const QString shown = text();
    if (shown.isEmpty()) {
        // With nothing to tell, a tooltip still showing is taken down, and returning true keeps
        // the event from the viewport's own handling.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), shown, m_paneViewport);
    return true;
}
