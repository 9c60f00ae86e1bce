#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QTimeEdit;

namespace vellmora {
class DailyCollection;
}

// "Collect every day…": one check box and a time of day for the daily
// collection, what the scheduler holds of it, and how the last background
// collection of the history ended. OK sets the job up, moves or removes it;
// a scheduler that refuses leaves the dialog open with its message.
class DailyCollectionDialog : public QDialog
{
    Q_OBJECT

public:
    // daily: null when the system offers no scheduler, which problem says.
    // historyFile: the history whose last background run is shown.
    DailyCollectionDialog(vellmora::DailyCollection *daily, const QString &problem,
                          const QString &historyFile, QWidget *parent = nullptr);

    void accept() override;

    // What is wrong with the background collection and what to do, below
    // its last run; nothing shown for an empty text.
    void showHealth(const QString &text);

private:
    // Shows what the scheduler holds now.
    void readState();
    void showProblem(const QString &text);

    vellmora::DailyCollection *m_daily;
    bool m_wasOn = false;
    QCheckBox *m_on;
    QTimeEdit *m_time;
    QLabel *m_where;
    QLabel *m_lastRun;
    QLabel *m_health;
    QLabel *m_problem;
};
