#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

class LogPane;
class QWidget;

// The log pane's tooltip tells what the window did not show: a background
// collection that failed, how the last publishing went. Each notice is a
// line of its own, asked for when the tooltip is due; without any the pane
// shows no tooltip. The window never pops up a box for work nobody watched.
class LogPaneToolTip : public QObject
{
    Q_OBJECT

public:
    explicit LogPaneToolTip(LogPane *pane);

    // notice answers its line, or empty when it has nothing to tell.
    void addNotice(std::function<QString()> notice);

    // The lines that the tooltip shows now, joined.
    QString text() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_paneViewport;
    std::vector<std::function<QString()>> m_notices;
};
