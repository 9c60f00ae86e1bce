/*
 * Turns one check box and a time into calls on DailyCollection and shows what comes back.
 * Construction reads the last run's status and, when there is a scheduler, its present state
 * through readState, which also sets m_wasOn. accept uses the check box and m_wasOn to choose
 * between switchOn, switchOff and nothing. An exception from the scheduler becomes the text of the
 * problem label, and the dialog stays open.
 */
#include "DailyCollectionDialog.h"

#include "CollectionStatus.h"
#include "DailyCollection.h"
#include "ErrorDisplay.h"
#include "MessageLabels.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimeEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const QTime kDefaultTime(7, 0);

} // namespace

DailyCollectionDialog::DailyCollectionDialog(vellmora::DailyCollection *daily,
                                             const QString &problem, const QString &historyFile,
                                             QWidget *parent)
    : QDialog(parent), m_daily(daily), m_on(new QCheckBox(u"&Collect every day at"_s, this)),
      m_time(new QTimeEdit(kDefaultTime, this)), m_where(new QLabel(this)),
      m_lastRun(new QLabel(this)), m_health(new QLabel(this)), m_problem(new QLabel(this))
{
    setWindowTitle(u"Collect every day"_s);
    setObjectName(u"DailyCollectionDialog"_s);
    m_on->setObjectName(u"on"_s);
    m_time->setObjectName(u"time"_s);
    m_where->setObjectName(u"where"_s);
    m_lastRun->setObjectName(u"lastRun"_s);
    m_health->setObjectName(u"health"_s);
    m_problem->setObjectName(u"problem"_s);

    m_time->setDisplayFormat(u"HH:mm"_s);
    // The box starts unchecked and toggled fires only on a change, so the first state is set by
    // hand.
    m_time->setEnabled(false);
    connect(m_on, &QCheckBox::toggled, m_time, &QWidget::setEnabled);
    setUpMessageLabels({m_where, m_lastRun, m_health, m_problem}, m_problem);
    // A trouble of the collection reads like the dialog's own problems.
    m_health->setPalette(m_problem->palette());
    m_health->hide();

    auto *choice = new QHBoxLayout;
    choice->addWidget(m_on);
    choice->addWidget(m_time);
    choice->addStretch();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(choice);
    layout->addWidget(m_where);
    layout->addSpacing(6);
    layout->addWidget(m_lastRun);
    layout->addWidget(m_health);
    layout->addWidget(m_problem);
    layout->addStretch();
    layout->addWidget(buttons);

    const auto status =
        vellmora::CollectionStatus::read(vellmora::CollectionStatus::pathFor(historyFile));
    m_lastRun->setText(status ? status->description()
                              : u"No background collection of this history yet."_s);

    // Without a scheduler the box stays unchecked and disabled, and with it the time field.
    if (!m_daily) {
        m_on->setEnabled(false);
        showProblem(problem);
    } else {
        readState();
    }
    setMinimumWidth(420);
}

void DailyCollectionDialog::readState()
{
    try {
        const vellmora::ScheduleState state = m_daily->state();
        m_wasOn = state.on;
        m_on->setChecked(state.on);
        // With the job off or its time invalid the field keeps what it shows, 07:00 when the
        // dialog opens.
        if (state.on && state.time.isValid())
            m_time->setTime(state.time);
        m_where->setText(state.on ? vellmora::DailyCollection::description(state)
                                  : u"Vellmora --collect is then started by %1."_s.arg(state.kind));
    } catch (const std::exception &error) {
        showProblem(vellmora::errorDisplay::messageOf(error));
    }
}

void DailyCollectionDialog::showHealth(const QString &text)
{
    m_health->setText(text);
    m_health->setVisible(!text.isEmpty());
}

void DailyCollectionDialog::showProblem(const QString &text)
{
    m_problem->setText(vellmora::errorDisplay::boxText(text));
    // Tested on the text passed in, so showProblem({}) hides the label.
    m_problem->setVisible(!text.isEmpty());
}

void DailyCollectionDialog::accept()
{
    if (!m_daily)
        return QDialog::accept();
    showProblem({});
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // A checked box calls switchOn even if the job was on already, which is how a changed time
        // gets through: with 07:00 stored and 08:30 entered, switchOn gets 08:30. An unchecked box
        // with m_wasOn false touches nothing.
        if (m_on->isChecked())
            m_daily->switchOn(m_time->time());
        else if (m_wasOn)
            m_daily->switchOff();
        // Each setOverrideCursor needs one restore, so the success and the failure path both do
        // it.
        QGuiApplication::restoreOverrideCursor();
        QDialog::accept();
        return;
    } catch (const std::exception &error) {
        QGuiApplication::restoreOverrideCursor();
        const QString message = vellmora::errorDisplay::messageOf(error);
        // Comes before showProblem, because readState may put up a message of its own and the
        // refusal is the one to keep.
        readState();
        showProblem(message);
    }
}
