/*
 * Fills a list with one text line for each reading verdict that does not start anew, and sends out
 * the day of a line the user activates. The constructor does all the filling, so the list stays as
 * it was built, and lines() reads the shown texts back from it. Each item carries its date as
 * data, so the day need not be parsed from the text.
 */
#include "NotCountedDialog.h"

#include "ConsumptionText.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

NotCountedDialog::NotCountedDialog(const std::vector<vellmora::ReadingVerdict> &verdicts,
                                   const vellmora::FormatSettings &formatSettings, QWidget *parent)
    : QDialog(parent), m_list(new QListWidget)
{
    setObjectName(u"NotCountedDialog"_s);
    setWindowTitle(u"Lines not counted"_s);
    resize(720, 320);

    auto *intro = new QLabel(
        u"These lines of the history count as days without a reading. The history file "
        "keeps them as they are; a line corrected there by hand counts as soon as the chart "
        "reads the file again. Double-click a line to show its day."_s);
    intro->setWordWrap(true);
    m_list->setObjectName(u"lines"_s);
    for (const vellmora::ReadingVerdict &verdict : verdicts) {
        if (vellmora::StartsAnew(verdict.kind))
            continue;
        auto *item = new QListWidgetItem(vellmora::ReadingVerdictText(verdict, formatSettings));
        item->setData(Qt::UserRole, verdict.reading.date);
        m_list->addItem(item);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);

    // Installing the layout on the dialog makes it the parent of the widgets created above without
    // one, so Qt deletes them with it.
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(m_list, 1);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemActivated, this, [this](const QListWidgetItem *item) {
        Q_EMIT dayChosen(item->data(Qt::UserRole).toDate());
    });
}

QStringList NotCountedDialog::lines() const
{
    QStringList lines;
    for (int i = 0; i < m_list->count(); ++i)
        lines << m_list->item(i)->text();
    return lines;
}
