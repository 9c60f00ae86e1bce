#include "DailyCollectionDialog.h"

#include "CollectionStatus.h"
#include "DailyCollection.h"
#include "Exceptions.h"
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
    ScheduleState state(const QString &) const override
    {
        ++reads;
        return {job.has_value(), job ? job->time : QTime(), u"the fake scheduler"_s,
                u"the fake job"_s};
    }
    void set(const ScheduledJob &newJob) override
    {
        if (!refusal.isEmpty())
            throw EScheduleError(refusal);
        job = newJob;
    }
    void remove(const QString &) override { job.reset(); }

    std::optional<ScheduledJob> job;
    QString refusal;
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
};

void DailyCollectionDialogTest::showsWhatTheSchedulerHoldsAndTheLastRun_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QString>("lastRun");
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
    const int readsBefore = scheduler.reads;
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    auto *problem = dialog.findChild<QLabel *>(u"problem"_s);
    QVERIFY(!problem->isHidden());
    QCOMPARE(problem->text(), u"crontab: your account is not allowed."_s);
    // What the scheduler holds is read again: the box is unticked.
    QVERIFY(scheduler.reads > readsBefore);
    QVERIFY(!dialog.findChild<QCheckBox *>(u"on"_s)->isChecked());
}

void DailyCollectionDialogTest::withoutSchedulerSaysWhy()
{
    const test::TempDir dir;
    DailyCollectionDialog dialog(nullptr, u"Neither a systemd user manager nor crontab"_s,
                                 dir.file(u"history.csv"_s));
    QVERIFY(!dialog.findChild<QCheckBox *>(u"on"_s)->isEnabled());
    QCOMPARE(dialog.findChild<QLabel *>(u"problem"_s)->text(),
             u"Neither a systemd user manager nor crontab."_s);
}

QTEST_MAIN(DailyCollectionDialogTest)
#include "DailyCollectionDialogTest.moc"
