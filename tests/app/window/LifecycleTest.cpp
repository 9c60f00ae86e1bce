#include "AppSettings.h"
#include "Clock.h"
#include "EndRequests.h"
#include "IniFile.h"
#include "LabeledEdit.h"
#include "LoopbackDevice.h"
#include "TempDir.h"
#include "TerminationSignals.h"
#include "uMain.h"

#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vellmora;

namespace {

// True once the process has its own handler for signal, read from the
// kernel's view of it, so that a test never sends a signal that the program
// could not yet catch.
bool catchesSignal(qint64 pid, int signal)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (mask >> (signal - 1) & 1U) != 0;
        }
    }
    return false;
}

} // namespace

class LifecycleTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void terminationSignalEndsProgramLikeClosingIt_data();
    void terminationSignalEndsProgramLikeClosingIt();
    void terminationSignalDuringRunWritesSettingsAtOnce_data();
    void terminationSignalDuringRunWritesSettingsAtOnce();
};

void LifecycleTest::terminationSignalEndsProgramLikeClosingIt_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

void LifecycleTest::terminationSignalEndsProgramLikeClosingIt()
{
    QFETCH(int, signal);

    // The executable alone in a folder of its own, as a user would install it.
    const test::TempDir folder;
    const QString program = folder.file(u"Vellmora"_s);
    QVERIFY(QFile::copy(QStringLiteral(VELLMORA_EXECUTABLE), program));
    folder.write(u"config.ini"_s, "[MAIN]\r\nCountLogfiles=abc\r\n");

    QProcess process;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QDir::tempPath());
    process.start(program, {});
    QVERIFY(process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(catchesSignal(process.processId(), signal), 20000);

    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), signal), 0);
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    // The settings were written: the file's key kept, the missing ones added.
    AppSettings expected = AppSettings::defaults();
    expected.countLogfiles = u"abc"_s;
    QCOMPARE(AppSettings::read(IniFile(folder.file(u"config.ini"_s))), expected);
}

void LifecycleTest::terminationSignalDuringRunWritesSettingsAtOnce_data()
{
    terminationSignalEndsProgramLikeClosingIt_data();
}

// The window and the signal watch as the program sets them up, in this test's
// own process, so that a run can be started with a click.
void LifecycleTest::terminationSignalDuringRunWritesSettingsAtOnce()
{
    QFETCH(int, signal);
    static const int readEnd = platform::watchTerminationSignals();
    QVERIFY(readEnd >= 0);

    // A device that holds the run until it goes away.
    auto device = std::make_unique<test::LoopbackDevice>();
    device->serve("/data/data_2026-03-03.csv", test::Response::ok("late\n").after(60s));
    const test::TempDir folder;
    const QString settingsFile = folder.file(u"config.ini"_s);
    const AppSettings before{device->baseUrl(), u"1"_s, folder.file(u"days/"_s),
                             folder.file(u"history.csv"_s)};
    IniFile ini(settingsFile);
    before.write(ini);
    const SettableClock clock(QDateTime(QDate(2026, 3, 4), QTime(12, 0)));

    TForm1 window(settingsFile, FormatSettings{u','}, clock);
    const auto notifier = endRequests::closeOnTerminationSignal(readEnd, window);
    // Also when a check fails: the run ends before the window waits for it.
    const auto deviceGone = qScopeGuard([&device] { device.reset(); });
    window.show();
    // Edited in this session: the edit must not be lost.
    window.findChild<LabeledEdit *>(u"lbledtTargetDirectory"_s)->setText(folder.file(u"edited/"_s));
    auto *button = window.findChild<QPushButton *>(u"btnDownloadLogfiles"_s);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(device->waitForRequests(1, 20s));

    QCOMPARE(::raise(signal), 0);
    AppSettings edited = before;
    edited.log = folder.file(u"edited/"_s);
    QTRY_COMPARE_WITH_TIMEOUT(AppSettings::read(ini), edited, 20000);
    // Written while the run still waits; the window stays until it has ended.
    QVERIFY(!button->isEnabled());
    QVERIFY(window.isVisible());

    device.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 30000);
    QVERIFY(QFile::exists(folder.file(u"history.csv"_s)));
}

QTEST_MAIN(LifecycleTest)
#include "LifecycleTest.moc"
