#include "ConsoleProgram.h"
#include "LoopbackDevice.h"
#include "TempDir.h"

#include <QDate>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <chrono>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vellmora;

namespace {

using test::dataTarget;
using test::day;
using test::Finished;

// "{0}", "{1}", "{2}", ... stand for the dates that many days back, "{tomorrow}"
// for the day after today.
QByteArray withDates(QByteArray text)
{
    text.replace("{tomorrow}", day(-1));
    for (int daysBack = 0; daysBack <= 9; ++daysBack)
        text.replace("{" + QByteArray::number(daysBack) + "}", day(daysBack));
    return text;
}

// The value of the day file daysBack days back, as the history writes it.
QByteArray valueLine(int daysBack)
{
    return day(daysBack) + ";47" + QByteArray::number(10 + daysBack) + ".25";
}

} // namespace

// Runs the real executable, copied alone into a folder of its own with its
// config.ini, in a bare environment.
class CollectModeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void exitCodesAndOutputs_data();
    void exitCodesAndOutputs();
    void refusingDeviceIsAskedForOneDayOnly();
    void secondRunWhileTheFirstHoldsTheHistoryFailsAtOnce();
    void runsStartedAtOnceLoseNoLineAndDoubleNone();
    void runKilledWhileHoldingTheLockDoesNotBlockTheNext();
    void hourlyJobCollectsOnlyWhenDue();
#ifdef Q_OS_WIN
    void startedWithoutHandlesRunsWithOrWithoutAConsole();
#endif

private:
    void configure(const QString &fileName, const QString &dayCount,
                   const QString &historyFile = u"Values.csv"_s);
    void serveDay(int daysBack, std::chrono::milliseconds delay = 0ms);
    void start(QProcess &process, const QStringList &arguments) const;
    Finished run(const QStringList &arguments) const;

    std::unique_ptr<test::TempDir> m_dir;
    std::unique_ptr<test::LoopbackDevice> m_device;
    QString m_program;
};

void CollectModeTest::init()
{
    m_device.reset(); // before the folder whose files it may still serve
    m_dir = std::make_unique<test::TempDir>();
    m_device = std::make_unique<test::LoopbackDevice>();
    m_program = test::copyProgram(QStringLiteral(VELLMORA_EXECUTABLE), *m_dir);
    QVERIFY(!m_program.isEmpty());
}

void CollectModeTest::configure(const QString &fileName, const QString &dayCount,
                                const QString &historyFile)
{
    m_dir->write(fileName, test::mainSection(m_device->baseUrl(), dayCount, m_dir->file(u"Log/"_s),
                                             m_dir->file(historyFile))
                               .toUtf8());
}

void CollectModeTest::serveDay(int daysBack, std::chrono::milliseconds delay)
{
    m_device->serve(dataTarget(daysBack),
                    test::Response::ok(day(daysBack) + "T23:59:00,main,47" +
                                       QByteArray::number(10 + daysBack) + ".25,0.004,no error\r\n")
                        .after(delay));
}

void CollectModeTest::start(QProcess &process, const QStringList &arguments) const
{
    test::startProgram(process, m_program, arguments, m_dir->path());
}

Finished CollectModeTest::run(const QStringList &arguments) const
{
    return test::runProgram(m_program, arguments, m_dir->path());
}

void CollectModeTest::exitCodesAndOutputs_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("dayCount");
    QTest::addColumn<QString>("historyFile");
    QTest::addColumn<QByteArray>("historyBefore"); // "-": none
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out"); // "{n}": the date n days back
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<QByteArray>("historyAfter"); // "-": none
    // The status file's keys that a Vellmora before the collection's health
    // wrote, after its time; "-": none.
    QTest::addColumn<QByteArray>("status");

    const QStringList collect{u"--collect"_s};
    const QStringList quiet{u"--collect"_s, u"--quiet"_s};
    const QString values = u"Values.csv"_s;
    // The device has the data files of days 3 and 1 back; day 2 it has not.
    const QByteArray lines = valueLine(3) + "\n" + valueLine(1) + "\n";
    const QByteArray history = "Date;Value\r\n" + valueLine(3) + "\r\n" + valueLine(1) + "\r\n";
    const QByteArray notCollected =
        "Vellmora: {2} not collected: data file: HTTP 404; message log: HTTP 404\n";
    const auto ok = [](int days) {
        return "ExitCode=0\nDaysAdded=" + QByteArray::number(days) + "\nMessage=\n";
    };
    const QByteArray notAnInteger =
        "ExitCode=1\nDaysAdded=0\nMessage='abc' is not a valid integer value\n";

    QTest::newRow("collects") << collect << u"3"_s << values << "-"_ba << 0 << lines << notCollected
                              << history << ok(2);
    QTest::newRow("quiet") << quiet << u"3"_s << values << "-"_ba << 0 << QByteArray()
                           << QByteArray() << history << ok(2);
    QTest::newRow("secondRunDownloadsOnlyTheMissingDay")
        << collect << u"3"_s << values << history << 0 << QByteArray() << notCollected << history
        << ok(0);
    // A history without a day after a run: the health says so.
    const QByteArray runFailed = "Click Download datafiles and generate CSV in Vellmora's window "
                                 "to see what fails.\n";
    QTest::newRow("dayCountNotANumber")
        << collect << u"abc"_s << values << "Date;Value\r\n"_ba << 1 << QByteArray()
        << "Vellmora: 'abc' is not a valid integer value.\n"
           "Vellmora: Vellmora has collected no day yet: the last run failed: 'abc' is not a "
           "valid integer value. " +
               runFailed
        << "Date;Value\r\n"_ba << notAnInteger;
    QTest::newRow("quietStillTellsTheFailure")
        << quiet << u"abc"_s << values << "-"_ba << 1 << QByteArray()
        << "Vellmora: 'abc' is not a valid integer value.\n"_ba
        << "-"_ba << notAnInteger;
    QTest::newRow("historyFolderMissing")
        << collect << u"3"_s << u"missing/Values.csv"_s << "-"_ba << 1 << lines
        << notCollected +
               "Vellmora: The specified path was not found.\n"
               "Vellmora: Vellmora has collected no day yet: the last run failed: The "
               "specified path was not found. The day {3} falls out of reach on {tomorrow}. " +
               runFailed
        << "-"_ba
        << "-"_ba;
    QTest::newRow("unknownOption")
        << QStringList{u"--collect"_s, u"--bogus"_s} << u"3"_s << values << "-"_ba << 2
        << QByteArray() << "Vellmora: Unknown option 'bogus'.\n"_ba
        << "-"_ba
        << "-"_ba;
    QTest::newRow("missingValue") << QStringList{u"--collect"_s, u"--config"_s} << u"3"_s << values
                                  << "-"_ba << 2 << QByteArray()
                                  << "Vellmora: Missing value after '--config'.\n"_ba
                                  << "-"_ba
                                  << "-"_ba;
    QTest::newRow("configFileMissing")
        << QStringList{u"--collect"_s, u"--config"_s, u"nowhere.ini"_s} << u"3"_s << values
        << "-"_ba << 2 << QByteArray()
        << "Vellmora: The settings file \"nowhere.ini\" does not exist.\n"_ba
        << "-"_ba
        << "-"_ba;
    QTest::newRow("version") << QStringList{u"--version"_s} << u"3"_s << values << "-"_ba << 0
                             << "Vellmora " VELLMORA_VERSION "\n"_ba << QByteArray() << "-"_ba
                             << "-"_ba;
}

void CollectModeTest::exitCodesAndOutputs()
{
    QFETCH(QString, dayCount);
    QFETCH(QString, historyFile);
    QFETCH(QByteArray, historyBefore);
    serveDay(3);
    serveDay(1);
    configure(u"config.ini"_s, dayCount, historyFile);
    const QByteArray settings = m_dir->read(u"config.ini"_s);
    if (historyBefore != "-")
        m_dir->write(historyFile, historyBefore);

    QFETCH(QStringList, arguments);
    const Finished finished = run(arguments);
    QTEST(finished.exitCode, "exitCode");
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QCOMPARE(finished.out, test::consoleText(withDates(out)));
    QCOMPARE(finished.err, test::consoleText(withDates(err)));
    QFETCH(QByteArray, historyAfter);
    QCOMPARE(QFile::exists(m_dir->file(historyFile)), historyAfter != "-");
    if (historyAfter != "-")
        QCOMPARE(m_dir->read(historyFile), historyAfter);
    // The settings file is read, never written.
    QCOMPARE(m_dir->read(u"config.ini"_s), settings);
    QFETCH(QByteArray, status);
    const QString statusFile = historyFile + u".last-run"_s;
    QCOMPARE(QFile::exists(m_dir->file(statusFile)), status != "-");
    if (status != "-") {
        const QByteArray written = m_dir->read(statusFile);
        QVERIFY2(
            written.startsWith("Time=" + QDate::currentDate().toString(Qt::ISODate).toLatin1()),
            written.constData());
        QCOMPARE(written.mid(written.indexOf('\n') + 1).first(status.size()), status);
    }
}

void CollectModeTest::hourlyJobCollectsOnlyWhenDue()
{
    serveDay(1);
    configure(u"config.ini"_s, u"1"_s);
    const QStringList dueSinceMidnight{u"--collect"_s, u"--if-due"_s, u"00:00"_s};
    // Collected yesterday evening: due again since midnight.
    m_dir->write(u"Values.csv.last-run"_s,
                 "Time=" + QDate::currentDate().addDays(-1).toString(Qt::ISODate).toLatin1() +
                     "T23:00:00\nExitCode=0\nDaysAdded=1\nMessage=\n");
    Finished finished = run(dueSinceMidnight);
    QCOMPARE(finished.exitCode, 0);
    QCOMPARE(m_dir->read(u"Values.csv"_s), "Date;Value\r\n" + valueLine(1) + "\r\n");

    // Collected today: the next hour's start does nothing, not even a status.
    QFile::remove(m_dir->file(u"Values.csv"_s));
    const QByteArray status = m_dir->read(u"Values.csv.last-run"_s);
    finished = run(dueSinceMidnight);
    QCOMPARE(finished.exitCode, 0);
    QCOMPARE(finished.out, QByteArray());
    QVERIFY(!QFile::exists(m_dir->file(u"Values.csv"_s)));
    QCOMPARE(m_dir->read(u"Values.csv.last-run"_s), status);
}

void CollectModeTest::refusingDeviceIsAskedForOneDayOnly()
{
    // Nothing listens on the port any more: every connection is refused.
    const QString refusing = test::LoopbackDevice().baseUrl();
    const QByteArray where = refusing.mid(7).chopped(1).toLatin1();
    m_dir->write(u"config.ini"_s, test::mainSection(refusing, u"30"_s, m_dir->file(u"Log/"_s),
                                                    m_dir->file(u"Values.csv"_s))
                                      .toUtf8());

    const Finished finished = run({u"--collect"_s});
    QCOMPARE(finished.exitCode, 0);
    QCOMPARE(finished.out, QByteArray());
    // The oldest day was asked for, both files; the 29 days after it were not.
    QByteArray expected = "Vellmora: " + day(30) +
                          " not collected: data file: could not connect to " + where +
                          "; message log: could not connect to " + where + "\n";
    for (int daysBack = 29; daysBack >= 1; --daysBack)
        expected += "Vellmora: " + day(daysBack) +
                    " not collected: device not asked again: could not connect to " + where + "\n";
    expected += "Vellmora: Vellmora has collected no day yet: the device at " +
                refusing.toLatin1() + " does not answer (could not connect to " + where +
                "). The day " + day(30) + " falls out of reach on " + day(-1) +
                ". Check that the device is on, and its address in Vellmora.\n";
    QCOMPARE(finished.err, test::consoleText(expected));
    QCOMPARE(m_dir->read(u"Values.csv"_s), "Date;Value\r\n"_ba);
}

void CollectModeTest::secondRunWhileTheFirstHoldsTheHistoryFailsAtOnce()
{
    // Long enough for the second program to start on a loaded machine, or
    // under Wine, while the first still waits.
    serveDay(2, 5s);
    serveDay(1);
    configure(u"config.ini"_s, u"2"_s);

    QProcess first;
    start(first, {u"--collect"_s});
    QVERIFY(m_device->waitForRequests(1, 30s)); // the first run holds the history now
    const Finished second = run({u"--collect"_s});
    QCOMPARE(second.exitCode, 1);
    QCOMPARE(second.out, QByteArray());
    QCOMPARE(second.err, test::consoleText("Vellmora: The history file \"" +
                                           m_dir->file(u"Values.csv"_s).toUtf8() +
                                           "\" is in use by another run.\n"));

    const Finished firstFinished = test::finish(first);
    QCOMPARE(firstFinished.exitCode, 0);
    QCOMPARE(m_dir->read(u"Values.csv"_s),
             "Date;Value\r\n" + valueLine(2) + "\r\n" + valueLine(1) + "\r\n");
    QCOMPARE(m_device->requestedTargets(), (QList<QByteArray>{dataTarget(2), dataTarget(1)}));
}

void CollectModeTest::runsStartedAtOnceLoseNoLineAndDoubleNone()
{
    QByteArray expected = "Date;Value\r\n";
    for (int daysBack = 4; daysBack >= 1; --daysBack) {
        serveDay(daysBack, 50ms);
        expected += valueLine(daysBack) + "\r\n";
    }
    configure(u"config.ini"_s, u"4"_s);

    QProcess one;
    QProcess other;
    start(one, {u"--collect"_s, u"--quiet"_s});
    start(other, {u"--collect"_s, u"--quiet"_s});
    const Finished finished[] = {test::finish(one), test::finish(other)};

    int succeeded = 0;
    for (const Finished &result : finished) {
        // Each run either went through or found the history in use.
        if (result.exitCode == 0) {
            ++succeeded;
            QCOMPARE(result.err, QByteArray());
        } else {
            QCOMPARE(result.exitCode, 1);
            QVERIFY2(result.err.endsWith(test::consoleText("\" is in use by another run.\n")),
                     result.err.constData());
        }
    }
    QVERIFY(succeeded >= 1);
    QCOMPARE(m_dir->read(u"Values.csv"_s), expected);
    // No day was fetched twice.
    QCOMPARE(m_device->requestedTargets().size(), 4);
}

void CollectModeTest::runKilledWhileHoldingTheLockDoesNotBlockTheNext()
{
    serveDay(1, 30s);
    configure(u"config.ini"_s, u"1"_s);

    QProcess killed;
    start(killed, {u"--collect"_s});
    QVERIFY(m_device->waitForRequests(1, 30s)); // it holds the lock now
    killed.kill();                              // SIGKILL, or TerminateProcess on Windows
    QVERIFY(killed.waitForFinished(30'000));
    QCOMPARE(killed.exitStatus(), QProcess::CrashExit);
    QVERIFY(!QFile::exists(m_dir->file(u"Values.csv"_s)));

    serveDay(1);
    const Finished next = run({u"--collect"_s});
    QCOMPARE(next.err, QByteArray());
    QCOMPARE(next.exitCode, 0);
    QCOMPARE(next.out, test::consoleText(valueLine(1) + "\n"));
}

#ifdef Q_OS_WIN
// Started from cmd.exe, a windowed program gets no handles and attaches to
// the console of whoever started it; started by the Task Scheduler it has no
// console at all. Either way the run is done. (What the console then shows
// cannot be read back under Wine.)
void CollectModeTest::startedWithoutHandlesRunsWithOrWithoutAConsole()
{
    serveDay(1);
    for (const bool console : {true, false}) {
        const QString history = console ? u"Console.csv"_s : u"Scheduled.csv"_s;
        configure(u"config.ini"_s, u"1"_s, history);
        FreeConsole();
        if (console)
            QVERIFY(AllocConsole());
        QProcess process;
        process.setCreateProcessArgumentsModifier(
            [console](QProcess::CreateProcessArguments *arguments) {
                arguments->inheritHandles = false;
                arguments->startupInfo->dwFlags &= ~static_cast<DWORD>(STARTF_USESTDHANDLES);
                arguments->startupInfo->hStdInput = nullptr;
                arguments->startupInfo->hStdOutput = nullptr;
                arguments->startupInfo->hStdError = nullptr;
                arguments->flags &= ~static_cast<DWORD>(CREATE_NO_WINDOW);
                if (!console)
                    arguments->flags |= DETACHED_PROCESS;
            });
        start(process, {u"--collect"_s});
        const Finished finished = test::finish(process);
        FreeConsole();

        QCOMPARE(finished.exitCode, 0);
        QCOMPARE(m_dir->read(history), "Date;Value\r\n" + valueLine(1) + "\r\n");
    }
}
#endif

QTEST_GUILESS_MAIN(CollectModeTest)
#include "CollectModeTest.moc"
