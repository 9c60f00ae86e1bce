#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

// "Archive older years…": which years of the history move into its archive,
// how many lines and where to, with a button that moves them; or why
// nothing can move. The dialog shows; whoever opens it moves the years when
// it asks (archiveRequested) and tells the outcome (showDone, showProblem).
class ArchiveDialog : public QDialog
{
    Q_OBJECT

public:
    // plan: what would move, or why nothing does; canArchive: whether the
    // Archive button is offered.
    ArchiveDialog(const QString &plan, bool canArchive, QWidget *parent = nullptr);

    // What moved: the dialog has only Close left.
    void showDone(const QString &text);
    // Why nothing moved; the history is whole.
    void showProblem(const QString &text);

Q_SIGNALS:
    void archiveRequested();

private:
    QLabel *m_plan;
    QLabel *m_problem;
    QPushButton *m_archive;
    QPushButton *m_close;
};
