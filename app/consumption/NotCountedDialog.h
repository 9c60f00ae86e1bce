#pragma once

#include "FormatSettings.h"
#include "ReadingCheck.h"

#include <QDate>
#include <QDialog>
#include <vector>

class QListWidget;

// The history's lines that count otherwise than they stand (no reading, a
// misread, in doubt), each with why, so that the user can correct the
// history by hand. Choosing one shows its day in the chart.
class NotCountedDialog : public QDialog
{
    Q_OBJECT

public:
    NotCountedDialog(const std::vector<vellmora::ReadingVerdict> &verdicts,
                     const vellmora::FormatSettings &formatSettings, QWidget *parent = nullptr);

    // The lines as the list shows them, oldest first.
    QStringList lines() const;

Q_SIGNALS:
    void dayChosen(QDate day);

private:
    QListWidget *m_list;
};
