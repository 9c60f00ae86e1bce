#include "CommandLine.h"

#include <QCoreApplication>
#include <QTest>

using namespace Qt::StringLiterals;
using vellmora::CommandLine;

Q_DECLARE_METATYPE(CommandLine::Action)

class CommandLineTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void readsWhatTheArgumentsAskFor_data();
    void readsWhatTheArgumentsAskFor();
    void readsTheScheduleAndTheDueTime();
    void readsWhatToPublish();
    void readsWhichSecretToSet();
};

void CommandLineTest::initTestCase()
{
    QCoreApplication::setApplicationName(u"Vellmora"_s);
    QCoreApplication::setApplicationVersion(u"1.2.3"_s);
}

void CommandLineTest::readsWhatTheArgumentsAskFor_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLine::Action>("action");
    QTest::addColumn<bool>("quiet");
    QTest::addColumn<QString>("configFile");
    QTest::addColumn<QString>("text"); // for help: the start of the text

    using Action = CommandLine::Action;
    QTest::newRow("none") << QStringList{} << Action::Window << false << QString() << QString();
    QTest::newRow("collect") << QStringList{u"--collect"_s} << Action::Collect << false << QString()
                             << QString();
    QTest::newRow("quietAndConfig")
        << QStringList{u"--quiet"_s, u"--config"_s, u"meter 2.ini"_s, u"--collect"_s}
        << Action::Collect << true << u"meter 2.ini"_s << QString();
    QTest::newRow("configWithEquals") << QStringList{u"--collect"_s, u"--config=a.ini"_s}
                                      << Action::Collect << false << u"a.ini"_s << QString();
    QTest::newRow("help") << QStringList{u"--collect"_s, u"--help"_s} << Action::Help << false
                          << QString() << u"Usage: "_s;
    QTest::newRow("helpShort") << QStringList{u"-h"_s} << Action::Help << false << QString()
                               << u"Usage: "_s;
    QTest::newRow("version") << QStringList{u"--version"_s} << Action::Version << false << QString()
                             << u"Vellmora 1.2.3\n"_s;
    QTest::newRow("unknownOption")
        << QStringList{u"--collect"_s, u"--colect"_s} << Action::UsageError << false << QString()
        << u"Unknown option 'colect'."_s;
    QTest::newRow("missingValue") << QStringList{u"--collect"_s, u"--config"_s}
                                  << Action::UsageError << false << QString()
                                  << u"Missing value after '--config'."_s;
    QTest::newRow("emptyConfig") << QStringList{u"--collect"_s, u"--config="_s}
                                 << Action::UsageError << false << QString()
                                 << u"--config needs a file name."_s;
    QTest::newRow("argumentWithoutOption")
        << QStringList{u"--collect"_s, u"config.ini"_s} << Action::UsageError << false << QString()
        << u"Unexpected argument 'config.ini'."_s;
    QTest::newRow("quietAlone") << QStringList{u"--quiet"_s} << Action::UsageError << false
                                << QString() << u"--quiet goes with --collect or --publish."_s;
    QTest::newRow("report") << QStringList{u"--report"_s, u"--config"_s, u"a.ini"_s}
                            << Action::Report << false << u"a.ini"_s << QString();
    QTest::newRow("configAlone")
        << QStringList{u"--config"_s, u"a.ini"_s} << Action::UsageError << false << QString()
        << u"--config goes with --collect, --report, --schedule, --publish, --archive or "
           "--set-secret."_s;
    QTest::newRow("collectAndReport")
        << QStringList{u"--collect"_s, u"--report"_s} << Action::UsageError << false << QString()
        << u"--collect, --report, --schedule, --publish, --archive and --set-secret go one at a "
           "time."_s;
    QTest::newRow("scheduleAndCollect")
        << QStringList{u"--schedule"_s, u"07:00"_s, u"--collect"_s} << Action::UsageError << false
        << QString()
        << u"--collect, --report, --schedule, --publish, --archive and --set-secret go one at a "
           "time."_s;
    QTest::newRow("scheduleShows")
        << QStringList{u"--schedule"_s} << Action::Schedule << false << QString() << QString();
    QTest::newRow("scheduleWithConfig")
        << QStringList{u"--schedule"_s, u"7:30"_s, u"--config"_s, u"a.ini"_s} << Action::Schedule
        << false << u"a.ini"_s << QString();
    QTest::newRow("scheduleNoTime")
        << QStringList{u"--schedule"_s, u"25:00"_s} << Action::UsageError << false << QString()
        << u"--schedule 25:00 is no time of day: give HH:MM, or off."_s;
    QTest::newRow("scheduleTwoTimes")
        << QStringList{u"--schedule"_s, u"07:00"_s, u"08:00"_s} << Action::UsageError << false
        << QString() << u"Unexpected argument '08:00'."_s;
    QTest::newRow("ifDueAlone") << QStringList{u"--if-due"_s, u"07:00"_s} << Action::UsageError
                                << false << QString() << u"--if-due goes with --collect."_s;
    QTest::newRow("publish") << QStringList{u"--publish"_s, u"--quiet"_s, u"--config"_s, u"a.ini"_s}
                             << Action::Publish << true << u"a.ini"_s << QString();
    QTest::newRow("publishAndCollect")
        << QStringList{u"--publish"_s, u"--collect"_s} << Action::UsageError << false << QString()
        << u"--collect, --report, --schedule, --publish, --archive and --set-secret go one at a "
           "time."_s;
    QTest::newRow("dryRunAlone") << QStringList{u"--collect"_s, u"--dry-run"_s}
                                 << Action::UsageError << false << QString()
                                 << u"--dry-run goes with --publish or --archive."_s;
    QTest::newRow("allAlone") << QStringList{u"--report"_s, u"--all"_s} << Action::UsageError
                              << false << QString() << u"--all goes with --publish."_s;
    QTest::newRow("archive") << QStringList{u"--archive"_s, u"--config"_s, u"a.ini"_s}
                             << Action::Archive << false << u"a.ini"_s << QString();
    QTest::newRow("archiveAndPublish")
        << QStringList{u"--archive"_s, u"--publish"_s} << Action::UsageError << false << QString()
        << u"--collect, --report, --schedule, --publish, --archive and --set-secret go one at a "
           "time."_s;
    QTest::newRow("allAndRemove") << QStringList{u"--publish"_s, u"--all"_s, u"--remove"_s}
                                  << Action::UsageError << false << QString()
                                  << u"--all and --remove go one at a time."_s;
    QTest::newRow("removeAlone") << QStringList{u"--collect"_s, u"--remove"_s} << Action::UsageError
                                 << false << QString()
                                 << u"--remove goes with --publish or --set-secret."_s;
    QTest::newRow("setSecret") << QStringList{u"--set-secret"_s, u"mqtt"_s, u"--config"_s,
                                              u"a.ini"_s}
                               << Action::SetSecret << false << u"a.ini"_s << QString();
    QTest::newRow("setSecretAndPublish")
        << QStringList{u"--set-secret"_s, u"influx"_s, u"--publish"_s} << Action::UsageError
        << false << QString()
        << u"--collect, --report, --schedule, --publish, --archive and --set-secret go one at a "
           "time."_s;
    QTest::newRow("setSecretUnknownTarget")
        << QStringList{u"--set-secret"_s, u"influxdb"_s} << Action::UsageError << false << QString()
        << u"--set-secret influxdb: give mqtt, influx or homeassistant."_s;
    QTest::newRow("setSecretWithoutTarget")
        << QStringList{u"--set-secret"_s} << Action::UsageError << false << QString()
        << u"Missing value after '--set-secret'."_s;
    QTest::newRow("ifDueNoTime") << QStringList{u"--collect"_s, u"--if-due"_s, u"7"_s}
                                 << Action::UsageError << false << QString()
                                 << u"--if-due 7 is no time of day: give HH:MM."_s;
}

void CommandLineTest::readsWhatTheArgumentsAskFor()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Action, action);

    const CommandLine command = CommandLine::parse(QStringList{u"Vellmora"_s} + arguments);
    QCOMPARE(command.action, action);
    QTEST(command.quiet, "quiet");
    QTEST(command.configFile, "configFile");
    QFETCH(QString, text);
    if (action == CommandLine::Action::Help) {
        QVERIFY2(command.text.startsWith(text), qPrintable(command.text));
        QVERIFY(command.text.contains(u"--collect"_s));
    } else {
        QCOMPARE(command.text, text);
    }
}

void CommandLineTest::readsTheScheduleAndTheDueTime()
{
    const auto parse = [](const QStringList &arguments) {
        return CommandLine::parse(QStringList{u"Vellmora"_s} + arguments);
    };
    CommandLine command = parse({u"--schedule"_s, u"7:30"_s});
    QCOMPARE(command.scheduleAt, QTime(7, 30));
    QVERIFY(!command.scheduleOff);
    command = parse({u"--schedule"_s, u"off"_s});
    QVERIFY(command.scheduleOff);
    QVERIFY(!command.scheduleAt.isValid());
    command = parse({u"--schedule"_s});
    QVERIFY(!command.scheduleOff);
    QVERIFY(!command.scheduleAt.isValid());
    command = parse({u"--collect"_s, u"--quiet"_s, u"--if-due"_s, u"06:05"_s});
    QCOMPARE(command.action, CommandLine::Action::Collect);
    QCOMPARE(command.dueAt, QTime(6, 5));
    QVERIFY(!parse({u"--collect"_s}).dueAt.isValid());
}

void CommandLineTest::readsWhatToPublish()
{
    const auto parse = [](const QStringList &arguments) {
        return CommandLine::parse(QStringList{u"Vellmora"_s, u"--publish"_s} + arguments);
    };
    const CommandLine plain = parse({});
    QVERIFY(!plain.publishAll && !plain.publishRemove && !plain.dryRun);
    const CommandLine all = parse({u"--all"_s, u"--dry-run"_s});
    QVERIFY(all.publishAll && !all.publishRemove && all.dryRun);
    const CommandLine remove = parse({u"--remove"_s});
    QVERIFY(!remove.publishAll && remove.publishRemove && !remove.dryRun);
}

void CommandLineTest::readsWhichSecretToSet()
{
    const auto parse = [](const QStringList &arguments) {
        return CommandLine::parse(QStringList{u"Vellmora"_s, u"--set-secret"_s} + arguments);
    };
    const CommandLine set = parse({u"homeassistant"_s});
    QCOMPARE(set.secretTarget, u"homeassistant"_s);
    QVERIFY(!set.secretRemove);
    const CommandLine remove = parse({u"influx"_s, u"--remove"_s});
    QCOMPARE(remove.secretTarget, u"influx"_s);
    QVERIFY(remove.secretRemove);
    QVERIFY(!remove.publishRemove);
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
