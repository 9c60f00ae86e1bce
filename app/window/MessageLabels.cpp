/*
 * Makes the listed labels wrapped and selectable; the problem label gets only its colour and
 * hiding, unless it is listed too.
 */
#include "MessageLabels.h"

#include <QLabel>
#include <QPalette>

void setUpMessageLabels(std::initializer_list<QLabel *> labels, QLabel *problem)
{
    for (QLabel *label : labels) {
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    QPalette problemColours = problem->palette();
    problemColours.setColor(QPalette::WindowText, Qt::darkRed);
    problem->setPalette(problemColours);
    problem->hide();
}
