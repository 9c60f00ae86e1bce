/*
 * Checks the console report from outside: each data row gives the arguments, settings, locale and
 * history for one run of the real program, together with the exit code and the text expected on
 * both output streams. The rows are built first; then, for each row, init makes a fresh folder
 * with the program and the standard history, and the test puts the row's files over it, runs the
 * program and compares. No row can therefore see what another left behind. A run must also leave
 * the folder's files as they were.
 */
#include "ConsoleProgram.h"
#include "TempDir.h"

#include <QDir>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace vellmora;

// Runs the real executable for --report, copied alone into a folder with the
// history and settings of tests/data/report: the first tariff from
// 2025-10-01 makes 1 m³ 10 kWh at 1.00 plus a base price of 1.00 a day.
class ReportModeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void printsThePeriods_data();
    void printsThePeriods();

private:
    // Made anew by init for each row. It is still null while the rows themselves are being built,
    // so they cannot use the folder's path.
    std::unique_ptr<test::TempDir> m_dir;
    QString m_program;
};

void ReportModeTest::init()
{
    m_dir = std::make_unique<test::TempDir>();
    // The program's path lies in the new folder, so the folder has to be made first and both
    // members change together.
    m_program = test::copyProgram(QStringLiteral(VELLMORA_EXECUTABLE), *m_dir);
    // A failed check in init makes Qt Test pass over the test function for that row, so no run
    // starts without a program.
    QVERIFY(!m_program.isEmpty());
    m_dir->write(u"history.csv"_s, test::fixture(u"report/history.csv"_s));
}

void ReportModeTest::printsThePeriods_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("settings"); // config.ini
    QTest::addColumn<QByteArray>("locale");   // LC_ALL (Linux only); empty: none
    QTest::addColumn<QByteArray>("history");  // empty: tests/data/report's
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    // The folder does not exist yet when the rows are built, so its path stands as a mark that the
    // test replaces after the run.
    QTest::addColumn<QByteArray>("err"); // "{dir}": the program's folder

    const QByteArray settings = test::fixture(u"report/config.ini"_s);
    // Keeps the first section with its own line end: the cut lies 2 bytes into the first pair of
    // CRLFs, and everything after it, tariffs included, is dropped. The fixture therefore needs
    // CRLF line ends and the section with CsvFile at its top.
    const QByteArray noTariffs = settings.left(settings.indexOf("\r\n\r\n") + 2);
    const QByteArray brokenTariff = QByteArray(settings).replace("ZNumber=1", "ZNumber=0");
    // No file of that name is written, so the run fails on the history and not on the settings.
    const QByteArray missingHistory =
        QByteArray(settings).replace("CsvFile=history.csv", "CsvFile=nowhere.csv");
    const QByteArray header = "Period;m3;kWh;Cost\n";
    const QStringList report{u"--report"_s};
    const QByteArray commaHistory = test::fixture(u"report/history.csv"_s).replace('.', ',');
    // Written by the window in a German locale and by a timer job without one.
    const QByteArray mixedHistory = "Date;Value\r\n2026-01-01;100,00\r\n2026-01-02;101.25\r\n"
                                    "2026-01-03;102,75\r\n2026-01-04;104.50\r\n";

    // September has no tariff; the 88 days from 5 October to the year's end
    // no use, but their base price.
    QTest::newRow("monthsByDefault")
        << report << settings << QByteArray() << QByteArray() << 0
        << header + "2025-09;2.000;;\n2025-10;8.000;80.00;39.00\n2025-11;0.000;0.00;30.00\n"
                    "2025-12;0.000;0.00;31.00\n2026-01;3.000;30.00;4.00\n"
        << QByteArray();
    // 1 October has 2 m³, so 20 kWh: 2.00 for the energy and 1.00 for the day make 3.00. The line
    // for 30 September keeps its m³ but leaves the other two fields empty, as the tariff starts a
    // day later.
    QTest::newRow("days") << report + QStringList{u"--by"_s,       u"day"_s,  u"--from"_s,
                                                  u"2025-09-29"_s, u"--to"_s, u"2025-10-02"_s}
                          << settings << QByteArray() << QByteArray() << 0
                          << header + "2025-09-30;2.000;;\n2025-10-01;2.000;20.00;3.00\n"
                                      "2025-10-02;2.000;20.00;3.00\n"
                          << QByteArray();
    // ISO week 1 of 2026 starts on Monday 29 December 2025, so days of both years share one line:
    // 3.00 for 3 m³ and four base prices, 29 December to 1 January, make 7.00. The options are
    // given with an equals sign here.
    QTest::newRow("isoWeekOfTheNewYearFromItsMonday")
        << report + QStringList{u"--by=week"_s, u"--from=2025-12-29"_s} << settings << QByteArray()
        << QByteArray() << 0 << header + "2026-W01;3.000;30.00;7.00\n"
        << QByteArray();
    // The gap's 2 m³ a day on 3 and 4 October, base prices to 1 November.
    QTest::newRow("fromAndToClipTheDays")
        << report + QStringList{u"--from"_s, u"2025-10-03"_s, u"--to"_s, u"2025-11-01"_s}
        << settings << QByteArray() << QByteArray() << 0
        << header + "2025-10;4.000;40.00;33.00\n2025-11;0.000;0.00;1.00\n"
        << QByteArray();
    // 2025 adds September's 2 m³ to October's 8. One day without a tariff is enough to leave the
    // year's kWh and cost empty instead of giving a part of them.
    QTest::newRow("years") << report + QStringList{u"--by"_s, u"year"_s} << settings << QByteArray()
                           << QByteArray() << 0 << header + "2025;10.000;;\n2026;3.000;30.00;4.00\n"
                           << QByteArray();
    // 30 September 2025 still belongs to the billing year from 2024-10-01. The next one has 8 + 3
    // m³ and 93 days from 1 October to 1 January, so 11.00 + 93.00 = 104.00.
    QTest::newRow("billingYearsByTheirFirstDay")
        << report + QStringList{u"--by"_s, u"billing"_s} << settings << QByteArray() << QByteArray()
        << 0 << header + "2024-10-01;2.000;;\n2025-10-01;11.000;110.00;104.00\n"
        << QByteArray();
    QTest::newRow("withoutTariffsEnergyAndCostAreEmpty")
        << report + QStringList{u"--by"_s, u"year"_s} << noTariffs << QByteArray() << QByteArray()
        << 0 << header + "2025;10.000;;\n2026;3.000;;\n"
        << QByteArray();
    // A range without use is no error: the header is printed alone and the exit code is 0.
    QTest::newRow("nothingInTheRange")
        << report + QStringList{u"--from"_s, u"2026-01-02"_s} << settings << QByteArray()
        << QByteArray() << 0 << header << QByteArray();
    // The report is printed in the locale's format; the history is read in
    // either, whatever the locale.
    QTest::newRow("localesDecimalComma")
        << report + QStringList{u"--by"_s, u"year"_s} << settings << "de_DE.UTF-8"_ba
        << commaHistory << 0 << header + "2025;10,000;;\n2026;3,000;30,00;4,00\n"
        << QByteArray();
    // The same history as in the row before, but printed with points: how the file writes its
    // decimals has no bearing on the output.
    QTest::newRow("commaHistoryInTheCLocale")
        << report + QStringList{u"--by"_s, u"year"_s} << settings << "C.UTF-8"_ba << commaHistory
        << 0 << header + "2025;10.000;;\n2026;3.000;30.00;4.00\n"
        << QByteArray();
    // The first reading only gives the start, so 1 January has no line. From 100,00 to 101.25 it
    // is 1.25 m³, 12.50 kWh and 1.25 + 1.00 = 2.25.
    QTest::newRow("mixedHistoryInTheCLocale")
        << report + QStringList{u"--by"_s, u"day"_s} << settings << "C.UTF-8"_ba << mixedHistory
        << 0
        << header + "2026-01-02;1.250;12.50;2.25\n2026-01-03;1.500;15.00;2.50\n"
                    "2026-01-04;1.750;17.50;2.75\n"
        << QByteArray();
    // The same three days in one line: 4.5 m³ cost 4.50 and three base prices 3.00; the first
    // reading's day adds none.
    QTest::newRow("mixedHistoryInAGermanLocale")
        << report + QStringList{u"--by"_s, u"month"_s} << settings << "de_DE.UTF-8"_ba
        << mixedHistory << 0 << header + "2026-01;4,500;45,00;7,50\n"
        << QByteArray();
    QTest::newRow("otherSettingsFile")
        << report + QStringList{u"--config"_s, u"config.ini"_s, u"--by"_s, u"year"_s} << noTariffs
        << QByteArray() << QByteArray() << 0 << header + "2025;10.000;;\n2026;3.000;;\n"
        << QByteArray();

    // A day file that held no value is a gap, not a day of 4766 m³; the
    // lines that do not count are named on standard error, in the range.
    const QByteArray falseLines = "Date;Value\r\n2026-11-20;4761,25\r\n2026-11-21;0,00\r\n"
                                  "2026-11-22;4766,25\r\n2026-11-23;5700,00\r\n"
                                  "2026-11-24;4771,25\r\n2026-11-25;4900,00\r\n";
    // The uncounted 0,00 and 5700,00 leave gaps: 4766.25 - 4761.25 = 5.00 is shared by 21 and 22
    // November, and 4771.25 - 4766.25 by the next two days. 25 November has no line while its
    // reading is in doubt. Notes like these leave the exit code at 0.
    QTest::newRow("linesNotCountedAreNamed")
        << report + QStringList{u"--by"_s, u"day"_s} << noTariffs << "C.UTF-8"_ba << falseLines << 0
        << header + "2026-11-21;2.500;;\n2026-11-22;2.500;;\n2026-11-23;2.500;;\n"
                    "2026-11-24;2.500;;\n"
        << "Vellmora: 0.00 on 2026-11-21 is no reading: the device's file held no value\n"
           "Vellmora: 5700.00 on 2026-11-23 lies outside 4766.25 before and 4771.25 after: "
           "taken as a misread\n"
           "Vellmora: 4900.00 on 2026-11-25 rises by 128.75 m\u00B3 a day from 4771.25 on "
           "2026-11-24, more than the largest plausible 20.00 m\u00B3 a day: in doubt until the "
           "next reading\n"_ba;
    // Week 47 ends on Sunday 22 November. The lines of the 23rd and the 25th lie past --to, so
    // they are not named.
    QTest::newRow("linesNotCountedInTheRangeOnly")
        << report + QStringList{u"--by"_s, u"week"_s, u"--to"_s, u"2026-11-22"_s} << noTariffs
        << "C.UTF-8"_ba << falseLines << 0 << header + "2026-W47;5.000;;\n"
        << "Vellmora: 0.00 on 2026-11-21 is no reading: the device's file held no value\n"_ba;
    // A MaxPerDay of 0 turns the limit off, so 4900.00 - 4771.25 = 128.75 counts as use and brings
    // no note. The other two false lines lie before --from.
    QTest::newRow("maxPerDayOffCountsTheRise")
        << report + QStringList{u"--by"_s, u"day"_s, u"--from"_s, u"2026-11-25"_s}
        << noTariffs + "\r\n[READINGS]\r\nMaxPerDay=0\r\n"
        << "C.UTF-8"_ba << falseLines << 0 << header + "2026-11-25;128.750;;\n"
        << QByteArray();

    // The device set to a new count: the day is no use, and stderr says why.
    // So short a history has only that rise for its high day: the default
    // stops at its most.
    QTest::newRow("newCountIsNoDaysUse")
        << report + QStringList{u"--by"_s, u"day"_s} << noTariffs << "C.UTF-8"_ba
        << "Date;Value\r\n2026-12-11;12140,00\r\n2026-12-12;12141,50\r\n2026-12-13;12143,20\r\n"
           "2026-12-14;20710,54\r\n2026-12-15;20712,54\r\n"_ba
        << 0
        << header + "2026-12-12;1.500;;\n2026-12-13;1.700;;\n2026-12-14;0.000;;\n"
                    "2026-12-15;2.000;;\n"
        << "Vellmora: 20710.54 on 2026-12-14 rises by 8567.34 m\u00B3 a day from 12143.20 on "
           "2026-12-13, more than the largest plausible 200.00 m\u00B3 a day, and the readings "
           "after go on from it: taken as a new count of the device, with no use on its day\n"_ba;

    // Exit code 1 stands for a history or settings that cannot be used; standard output then stays
    // empty, without even the header.
    QTest::newRow("historyMissing")
        << report << missingHistory << QByteArray() << QByteArray() << 1 << QByteArray()
        << "Vellmora: The specified file was not found.\n"_ba;
    QTest::newRow("brokenTariff")
        << report << brokenTariff << QByteArray() << QByteArray() << 1 << QByteArray()
        << "Vellmora: The settings file {dir}config.ini, section [TARIFF 2025-10-01], key "
           "ZNumber: '0' is not greater than 0.\n"_ba;

    // From here on the command line itself is refused, with exit code 2 and nothing on standard
    // output.
    QTest::newRow("unknownPeriod") << report + QStringList{u"--by"_s, u"quarter"_s} << settings
                                   << QByteArray() << QByteArray() << 2 << QByteArray()
                                   << "Vellmora: --by quarter: give day, week, month, year or "
                                      "billing.\n"_ba;
    // 2026 is no leap year: the form is right, but the day does not exist.
    QTest::newRow("notADay") << report + QStringList{u"--to"_s, u"2026-02-29"_s} << settings
                             << QByteArray() << QByteArray() << 2 << QByteArray()
                             << "Vellmora: --to 2026-02-29 is not a date: give yyyy-mm-dd.\n"_ba;
    QTest::newRow("fromAfterTo") << report + QStringList{u"--from"_s, u"2026-01-02"_s, u"--to"_s,
                                                         u"2026-01-01"_s}
                                 << settings << QByteArray() << QByteArray() << 2 << QByteArray()
                                 << "Vellmora: --from 2026-01-02 is after --to 2026-01-01.\n"_ba;
    QTest::newRow("byWithoutReport") << QStringList{u"--collect"_s, u"--by"_s, u"day"_s} << settings
                                     << QByteArray() << QByteArray() << 2 << QByteArray()
                                     << "Vellmora: --by, --from and --to go with --report.\n"_ba;
    QTest::newRow("settingsFileMissing")
        << report + QStringList{u"--config"_s, u"nowhere.ini"_s} << settings << QByteArray()
        << QByteArray() << 2 << QByteArray()
        << "Vellmora: The settings file \"nowhere.ini\" does not exist.\n"_ba;
}

void ReportModeTest::printsThePeriods()
{
    QFETCH(QByteArray, settings);
    // Written before the list of files is taken, so that only a file added by the program can make
    // the lists differ.
    m_dir->write(u"config.ini"_s, settings);
    const QStringList filesBefore = QDir(m_dir->path()).entryList(QDir::Files);
    QFETCH(QByteArray, history);
    // An empty column keeps the history that init wrote. Writing over it adds no name to the list
    // taken above.
    if (!history.isEmpty())
        m_dir->write(u"history.csv"_s, history);
    QFETCH(QByteArray, locale);
    QProcessEnvironment environment = test::bareEnvironment();
    if (!locale.isEmpty()) {
#ifdef Q_OS_WIN
        QSKIP("Windows takes its locale from the user's settings, not from LC_ALL.");
#endif
        environment.insert(u"LC_ALL"_s, QString::fromLatin1(locale));
    }

    QFETCH(QStringList, arguments);
    QProcess process;
    test::startProgram(process, m_program, arguments, m_dir->path(), environment);
    QVERIFY(process.waitForFinished(60'000));
    // The exit code means something only after a normal end, so a crash is ruled out first.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);

    QTEST(process.exitCode(), "exitCode");
    QFETCH(QByteArray, out);
    QCOMPARE(process.readAllStandardOutput(), test::consoleText(out));
    QFETCH(QByteArray, err);
    // The folder's path goes into a copy of the expected text. That text continues with config.ini
    // directly, so path() has to end in a slash.
    QCOMPARE(process.readAllStandardError(),
             test::consoleText(QByteArray(err).replace("{dir}", m_dir->path().toUtf8())));
    // Nothing written: no file new, the settings as they were.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), filesBefore);
    QCOMPARE(m_dir->read(u"config.ini"_s), settings);
}

// Runs with a core application and so needs no display; the program under test is a process of its
// own.
QTEST_GUILESS_MAIN(ReportModeTest)
#include "ReportModeTest.moc"
