#pragma once

#include <QLineEdit>

class QLabel;

// A single-line edit with a one-line caption standing 3 pixels above it. The
// caption is a sibling in the same parent, so the edit's own geometry is the
// field's geometry; it follows the edit when the edit moves and is the edit's
// buddy, which gives the field its accessible name and mnemonic.
class LabeledEdit : public QLineEdit
{
    Q_OBJECT

public:
    LabeledEdit(const QString &labelText, const QRect &geometry, QWidget *parent);

    QLabel *editLabel() const { return m_label; }

protected:
    void moveEvent(QMoveEvent *event) override;

private:
    void placeLabel();

    QLabel *m_label;
};
