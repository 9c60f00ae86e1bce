#include "CollectionRunner.h"

#include "Clock.h"
#include "DayFiles.h"
#include "FloatToStrF.h"
#include "LoopbackDevice.h"
#include "TempDir.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace vellmora;

class CollectionRunnerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linesWaitWithOneNoticeUntilTaken();
};

// However many lines a run appends, the owner hears of them once until it
// takes them; lines that nobody took are gone when the next run starts.
void CollectionRunnerTest::linesWaitWithOneNoticeUntilTaken()
{
    test::LoopbackDevice device;
    QStringList lines = {u"Date;Value"_s};
    for (QDate day(2026, 3, 1); day <= QDate(2026, 3, 3); day = day.addDays(1)) {
        device.serve((u"/data/data_"_s + day.toString(Qt::ISODate) + u".csv"_s).toLatin1(),
                     test::Response::ok(test::dataFile(day)));
        lines.append(day.toString(Qt::ISODate) + u';' +
                     FloatToStrF(test::lastValue({}), FormatSettings{u','}));
    }
    const test::TempDir folder;
    const SettableClock clock(QDateTime(QDate(2026, 3, 4), QTime(12, 0)));
    CollectionRunner runner(FormatSettings{u','}, clock);
    const QSignalSpy notices(&runner, &CollectionRunner::linesAppended);
    QSignalSpy finished(&runner, &CollectionRunner::finished);
    const RunSettings settings = {device.baseUrl(), u"3"_s, folder.file(u"days/"_s),
                                  folder.file(u"history.csv"_s)};

    // The first run collects the three days, the second finds them in the
    // history: the same lines each time.
    for (int run = 1; run <= 2; ++run) {
        runner.start(settings);
        QVERIFY(finished.wait(30000));
        QCOMPARE(notices.count(), run);
    }
    QCOMPARE(runner.takeLines(), lines);
    QCOMPARE(runner.takeLines(), QStringList());
}

QTEST_MAIN(CollectionRunnerTest)
#include "CollectionRunnerTest.moc"
