/*
 * Keeps a caption label directly above a line edit by placing it again after construction and
 * after every move event.
 */
#include "LabeledEdit.h"

#include <QLabel>

namespace {
constexpr int kLabelSpacing = 3;
}

LabeledEdit::LabeledEdit(const QString &labelText, const QRect &geometry, QWidget *parent)
    : QLineEdit(parent), m_label(new QLabel(labelText, parent))
{
    m_label->setBuddy(this);
    setGeometry(geometry);
    placeLabel();
}

void LabeledEdit::moveEvent(QMoveEvent *event)
{
    QLineEdit::moveEvent(event);
    placeLabel();
}

void LabeledEdit::placeLabel()
{
    // Sized first, because the label's height decides its position.
    m_label->adjustSize();
    m_label->move(x(), y() - kLabelSpacing - m_label->height());
}
