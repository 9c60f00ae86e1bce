#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

// Watches for a modal message box, notes what it shows and presses its OK
// button, so a test can go on while the code under test waits inside the box.
class MessageBoxCatcher : public QObject
{
public:
    MessageBoxCatcher()
    {
        connect(&m_timer, &QTimer::timeout, this, &MessageBoxCatcher::look);
        m_timer.start(10);
    }

    struct Box
    {
        QString caption;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        bool modal = false;
        QWidget *owner = nullptr;
        qsizetype buttons = 0;
    };

    const QList<Box> &boxes() const { return m_boxes; }

private:
    void look()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        m_boxes.append({box->windowTitle(), box->text(), box->icon(), box->isModal(),
                        box->parentWidget(), box->buttons().size()});
        box->button(QMessageBox::Ok)->click();
    }

    QTimer m_timer;
    QList<Box> m_boxes;
};
