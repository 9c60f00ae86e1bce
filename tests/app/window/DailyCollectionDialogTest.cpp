/*
 * Checks the daily collection dialog against a scheduler kept in memory, so no job is set up on
 * the machine. A DailyCollection stands between the two: the dialog shows the job it finds, and
 * accept() sets, moves or removes that job. The tests prepare the fake's job or refusal first,
 * then build the dialog, act on its widgets and read both sides. Status and history files in a
 * temporary folder supply the texts about the last run and the collection's health. The dialogs
 * are never shown, so label checks use isHidden(), which tells an explicitly hidden label from one
 * whose window is merely not open.
 */
#include "DailyCollectionDialog.h"

#include "Clock.h"
#include "CollectionStatus.h"
#include "DailyCollection.h"
#include "DailyCollectionLauncher.h"
#include "Exceptions.h"
#include "LogPane.h"
#include "TempDir.h"

#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <QTimeEdit>
#include <optional>

using namespace Qt::StringLiterals;
using namespace vellmora;

namespace {

// Holds one job as a scheduler would, and refuses when told to.
class FakeScheduler final : public Scheduler
{
public:
    // Without a job the time is an invalid QTime. The last string is the one the dialog puts into
    // its sentence, as in "by the fake job".
    ScheduleState state(const QString &) const override
    {
        ++reads;
        return {job.has_value(), job ? job->time : QTime(), u"the fake scheduler"_s,
                u"the fake job"_s};
    }
    void set(const ScheduledJob &newJob) override
    {
        // Throws before the job is stored, so a refused call leaves the earlier job, or none, in
        // place.
        if (!refusal.isEmpty())
            throw EScheduleError(refusal);
        job = newJob;
    }
    // Ignores both its argument and refusal: the fake holds a single job, and only set() can be
    // refused.
    void remove(const QString &) override { job.reset(); }

    std::optional<ScheduledJob> job;
    QString refusal;
    // Counts the calls of state(). It is mutable because state() is const.
    mutable int reads = 0;
};

} // namespace

class DailyCollectionDialogTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsWhatTheSchedulerHoldsAndTheLastRun_data();
    void showsWhatTheSchedulerHoldsAndTheLastRun();
    void okSetsUpMovesAndRemovesTheJob();
    void refusalStaysInTheDialogWithTheSchedulersWords();
    void withoutSchedulerSaysWhy();
    void tooltipAndDialogTellTheCollectionsHealth();
};

void DailyCollectionDialogTest::showsWhatTheSchedulerHoldsAndTheLastRun_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QString>("lastRun");
    // The empty status stands for a history without a status file, since the test writes none for
    // it. The other rows also show that seconds are dropped, 07:00:31 becoming 07:00, and that one
    // day reads "1 day".
    QTest::newRow("none") << QByteArray() << u"No background collection of this history yet."_s;
    QTest::newRow("added") << "Time=2026-12-17T07:00:31\nExitCode=0\nDaysAdded=1\nMessage=\n"_ba
                           << u"Last background collection: 2026-12-17 07:00, 1 day added"_s;
    QTest::newRow("failed")
        << "Time=2026-12-17T07:00:31\nExitCode=1\nDaysAdded=0\nMessage=Disk full\n"_ba
        << u"Last background collection: 2026-12-17 07:00, failed: Disk full"_s;
}

void DailyCollectionDialogTest::showsWhatTheSchedulerHoldsAndTheLastRun()
{
    const test::TempDir dir;
    QFETCH(QByteArray, status);
    if (!status.isEmpty())
        dir.write(u"history.csv.last-run"_s, status);
    FakeScheduler scheduler;
    DailyCollection daily(scheduler, dir.file(u"Vellmora"_s));
    // Puts the job straight into the fake, so it is there when the dialog reads the scheduler on
    // opening.
    scheduler.job = daily.job(QTime(6, 30));

    DailyCollectionDialog dialog(&daily, {}, dir.file(u"history.csv"_s));
    QVERIFY(dialog.findChild<QCheckBox *>(u"on"_s)->isChecked());
    QCOMPARE(dialog.findChild<QTimeEdit *>(u"time"_s)->time(), QTime(6, 30));
    QCOMPARE(dialog.findChild<QLabel *>(u"where"_s)->text(),
             u"Collected every day at 06:30 by the fake job"_s);
    QTEST(dialog.findChild<QLabel *>(u"lastRun"_s)->text(), "lastRun");
    QVERIFY(dialog.findChild<QLabel *>(u"problem"_s)->isHidden());
}

void DailyCollectionDialogTest::okSetsUpMovesAndRemovesTheJob()
{
    const test::TempDir dir;
    FakeScheduler scheduler;
    DailyCollection daily(scheduler, dir.file(u"Vellmora"_s));
    {
        // The block ends the first dialog before the job is checked. The second dialog then has to
        // learn of the job from the scheduler, as nothing else is carried over.
        DailyCollectionDialog dialog(&daily, {}, dir.file(u"history.csv"_s));
        auto *on = dialog.findChild<QCheckBox *>(u"on"_s);
        auto *time = dialog.findChild<QTimeEdit *>(u"time"_s);
        QVERIFY(!on->isChecked());
        QVERIFY(!time->isEnabled());
        QCOMPARE(time->time(), QTime(7, 0)); // the default
        on->setChecked(true);
        QVERIFY(time->isEnabled());
        time->setTime(QTime(5, 45));
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    QVERIFY(scheduler.job.has_value());
    QCOMPARE(scheduler.job->time, QTime(5, 45));
    QCOMPARE(scheduler.job->arguments, QStringList{u"--collect"_s});
    {
        DailyCollectionDialog dialog(&daily, {}, dir.file(u"history.csv"_s));
        dialog.findChild<QCheckBox *>(u"on"_s)->setChecked(false);
        dialog.accept();
    }
    QVERIFY(!scheduler.job.has_value());
}

void DailyCollectionDialogTest::refusalStaysInTheDialogWithTheSchedulersWords()
{
    const test::TempDir dir;
    FakeScheduler scheduler;
    scheduler.refusal = u"crontab: your account is not allowed"_s;
    DailyCollection daily(scheduler, dir.file(u"Vellmora"_s));
    DailyCollectionDialog dialog(&daily, {}, dir.file(u"history.csv"_s));
    dialog.findChild<QCheckBox *>(u"on"_s)->setChecked(true);
    // Building the dialog may already have read the state, so the count is taken here to single
    // out the reads that accept() causes.
    const int readsBefore = scheduler.reads;
    dialog.accept();
    // Rejected is also the result a QDialog starts with, so this shows that accept() did not go on
    // to close the dialog as accepted.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    auto *problem = dialog.findChild<QLabel *>(u"problem"_s);
    QVERIFY(!problem->isHidden());
    // The scheduler's message comes without a full stop and the dialog adds one.
    QCOMPARE(problem->text(), u"crontab: your account is not allowed."_s);
    // What the scheduler holds is read again: the box is unticked.
    QVERIFY(scheduler.reads > readsBefore);
    QVERIFY(!dialog.findChild<QCheckBox *>(u"on"_s)->isChecked());
}

void DailyCollectionDialogTest::withoutSchedulerSaysWhy()
{
    const test::TempDir dir;
    // A null DailyCollection goes with the reason there is none. The dialog must cope with the
    // null pointer and show the reason as a sentence.
    DailyCollectionDialog dialog(nullptr, u"Neither a systemd user manager nor crontab"_s,
                                 dir.file(u"history.csv"_s));
    QVERIFY(!dialog.findChild<QCheckBox *>(u"on"_s)->isEnabled());
    QCOMPARE(dialog.findChild<QLabel *>(u"problem"_s)->text(),
             u"Neither a systemd user manager nor crontab."_s);
}

// A background run that found the device silent, on a history four days
// old: the pane's tooltip and the dialog say what is wrong and what to do.
void DailyCollectionDialogTest::tooltipAndDialogTellTheCollectionsHealth()
{
    const test::TempDir dir;
    const QString history = dir.file(u"history.csv"_s);
    dir.write(u"config.ini"_s, u"[MAIN]\r\nURL=http://gasmeter.home/\r\nCountLogfiles=30\r\n"
                               "CsvFile=%1\r\n"_s.arg(history)
                                   .toUtf8());
    const QDate today = QDate::currentDate();
    dir.write(u"history.csv"_s,
              "Date;Value\r\n" + today.addDays(-4).toString(Qt::ISODate).toLatin1() + ";4711\r\n");
    CollectionStatus status{QDateTime::currentDateTime(), 0, 0, {}};
    status.lastSuccess = status.time;
    // The status names yesterday, but the notice below speaks of the day three days ago. That one
    // can only follow from the last line of the history, which is four days old.
    status.notCollectedDay = today.addDays(-1);
    status.notCollectedReason = u"device not asked again: could not connect to gasmeter.home:80"_s;
    status.write(CollectionStatus::pathFor(history));

    QWidget window;
    auto *pane = new LogPane(&window);
    const DailyCollectionLauncher launcher(
        &window, pane, [history] { return history; }, dir.file(u"config.ini"_s));
    const QString told = launcher.notice();
    // With 30 days kept, a day is last in reach 30 days later and is gone on the 31st. If today is
    // 2026-03-04, the first missing day is 2026-03-01 and falls out on 2026-04-01, which is today
    // plus 28. The reason appears without its "device not asked again" part.
    QCOMPARE(told,
             u"Vellmora has collected no day after %1: the device at http://gasmeter.home/ "
             "does not answer (could not connect to gasmeter.home:80). The day %2 falls out "
             "of reach on %3. Check that the device is on, and its address in Vellmora."_s.arg(
                 today.addDays(-4).toString(Qt::ISODate), today.addDays(-3).toString(Qt::ISODate),
                 today.addDays(28).toString(Qt::ISODate)));

    DailyCollectionDialog dialog(nullptr, {}, history);
    auto *health = dialog.findChild<QLabel *>(u"health"_s);
    // The dialog does not look for health news itself here: the label stays hidden until
    // showHealth() hands it the launcher's text.
    QVERIFY(health->isHidden());
    dialog.showHealth(told);
    QVERIFY(!health->isHidden());
    QCOMPARE(health->text(), told);
}

QTEST_MAIN(DailyCollectionDialogTest)
#include "DailyCollectionDialogTest.moc"
