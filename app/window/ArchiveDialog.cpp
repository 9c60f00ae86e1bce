/*
 * Lays out a dialog around a plan text and changes its labels and buttons as the outcome comes in.
 * Archive only emits archiveRequested, and the receiver answers through showDone or showProblem
 * while the dialog is still open. After a problem the button stays for another try; after success
 * only Close is left.
 */
#include "ArchiveDialog.h"

#include "MessageLabels.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ArchiveDialog::ArchiveDialog(const QString &plan, bool canArchive, QWidget *parent)
    : QDialog(parent), m_plan(new QLabel(plan, this)), m_problem(new QLabel(this))
{
    setWindowTitle(u"Archive older years"_s);
    setObjectName(u"ArchiveDialog"_s);
    m_plan->setObjectName(u"plan"_s);
    m_problem->setObjectName(u"problem"_s);
    auto *explanation = new QLabel(
        u"The chart, the report, the billing year and publishing go on counting the archived "
        "years. The history pane shows the history file alone from the next run on."_s,
        this);
    explanation->setObjectName(u"explanation"_s);
    setUpMessageLabels({m_plan, explanation, m_problem}, m_problem);

    auto *buttons = new QDialogButtonBox(this);
    m_archive = buttons->addButton(u"&Archive"_s, QDialogButtonBox::AcceptRole);
    // Cancel stands beside Archive, Close when there is nothing to decline; both end in reject().
    m_close = buttons->addButton(canArchive ? QDialogButtonBox::Cancel : QDialogButtonBox::Close);
    m_archive->setObjectName(u"archive"_s);
    m_close->setObjectName(u"close"_s);
    // Hidden rather than left out, so showDone can use m_archive without a null check.
    m_archive->setVisible(canArchive);
    m_archive->setDefault(canArchive);
    // The dialog stays open to tell how the move went.
    connect(m_archive, &QPushButton::clicked, this, &ArchiveDialog::archiveRequested);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_plan);
    layout->addSpacing(6);
    layout->addWidget(explanation);
    layout->addWidget(m_problem);
    layout->addStretch();
    layout->addWidget(buttons);
    setMinimumWidth(420);
}

void ArchiveDialog::showDone(const QString &text)
{
    m_plan->setText(text);
    // A message from an earlier failed try must not stand beside the success.
    m_problem->hide();
    m_archive->hide();
    m_close->setText(u"Close"_s);
    m_close->setDefault(true);
}

void ArchiveDialog::showProblem(const QString &text)
{
    m_problem->setText(text);
    m_problem->show();
}
