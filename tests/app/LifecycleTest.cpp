#include "AppSettings.h"
#include "IniFile.h"
#include "TempDir.h"

#include <QFile>
#include <QProcess>
#include <QTest>
#include <csignal>

using namespace Qt::StringLiterals;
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

QTEST_GUILESS_MAIN(LifecycleTest)
#include "LifecycleTest.moc"
