/*
 * Runs a server as a child process in its own group and polls a caller's check until the server is
 * ready, has ended or has run out of time. Output goes to an appended log file, which start() also
 * reads to tell a taken port from other failures, and which fail() quotes in its exception. stop()
 * signals the whole group and is also what the destructor uses. The free functions at the end find
 * and test loopback ports.
 */
#include "ServerProcess.h"

#include "LoopbackSocket.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <stdexcept>
#include <sys/prctl.h>
#include <unistd.h>
#include <utility>

namespace vellmora::test {

namespace {

// Together these bound stop() at about 7 s: 5 s after SIGTERM, then 2 s after SIGKILL.
constexpr int kTermGraceMs = 5000;
constexpr int kKillWaitMs = 2000;
constexpr int kPollSliceMs = 10;

} // namespace

ServerProcess::ServerProcess(QString name, QString program, QStringList arguments, QString log)
    : m_name(std::move(name)), m_program(std::move(program)), m_arguments(std::move(arguments)),
      m_log(std::move(log))
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child between fork and exec, where only async-signal-safe calls are allowed. The
    // new group's id equals the child's pid, which stop() relies on.
    m_process.setChildProcessModifier([] {
        // A group of its own, so stop() reaches whatever the server starts,
        // and a signal when the test program dies, however it dies.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
}

ServerProcess::~ServerProcess()
{
    stop();
}

ServerProcess::Start ServerProcess::start(const std::function<bool()> &ready,
                                          std::chrono::milliseconds within)
{
    if (isRunning())
        fail(QStringLiteral("is running already"));
    // Appended, so a restart's log keeps what the first run said.
    m_process.setStandardOutputFile(m_log, QIODevice::Append);
    // Where this run's output begins; 0 when there is no log yet.
    const qint64 logStart = QFileInfo(m_log).size();
    QElapsedTimer clock;
    clock.start();
    m_process.start(m_program, m_arguments);
    if (!m_process.waitForStarted(static_cast<int>(within.count())))
        fail(QStringLiteral("did not start: ") + m_process.errorString());

    const QDeadlineTimer deadline(within);
    while (true) {
        // Called on this thread, again and again until it answers true, so the check must be
        // repeatable and must return by itself.
        if (ready()) {
            m_startupTime = std::chrono::milliseconds(clock.elapsed());
            return Start::Ready;
        }
        // Doubles as the pause between two readiness checks.
        m_process.waitForFinished(kPollSliceMs);
        // Ending before being ready is reported in two ways: a taken port is returned for the
        // caller to retry, and anything else throws.
        if (m_process.state() == QProcess::NotRunning) {
            QFile log(m_log);
            // Only this run's words count: an earlier run may have met a
            // taken port too.
            if (log.open(QIODevice::ReadOnly) && log.seek(logStart) &&
                log.readAll().toLower().contains("address already in use"))
                return Start::PortTaken;
            fail(QStringLiteral("ended with exit code %1").arg(m_process.exitCode()));
        }
        if (deadline.hasExpired()) {
            // Stopped before failing, so that no server outlives the exception and the quoted log
            // includes its last words.
            stop();
            fail(QStringLiteral("was not ready within %1 ms").arg(within.count()));
        }
    }
}

void ServerProcess::stop() noexcept
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Read before waiting, because processId() is 0 once the process has ended.
    const pid_t group = static_cast<pid_t>(m_process.processId());
    // A group of 0 must not reach kill(), which would then signal the test program's own group.
    if (group > 0)
        ::kill(-group, SIGTERM);
    if (!m_process.waitForFinished(kTermGraceMs)) {
        if (group > 0)
            ::kill(-group, SIGKILL);
        m_process.kill();
        m_process.waitForFinished(kKillWaitMs);
    }
}

bool ServerProcess::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

// Works in two steps: collects the inodes of sockets listening on the address, then looks for one
// of them among the open descriptors of the process. Only the direct child is searched, not
// processes it started.
bool ServerProcess::listensOn(quint16 port) const
{
    const qint64 pid = m_process.processId();
    if (pid <= 0)
        return false;
    // The kernel's table of IPv4 sockets: "sl local rem st ... inode", the
    // address in hex as stored (127.0.0.1 reads 0100007F), 0A is LISTEN.
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // Port 8086 gives "0100007F:1F96"; port 80 is padded to "0100007F:0050".
    const QByteArray local =
        "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    QStringList sockets;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // simplified() has reduced the column padding to single spaces, so the state is field 3
        // and the inode field 9. The size check also skips the empty last line.
        if (fields.size() > 9 && fields[1] == local && fields[3] == "0A")
            sockets.append(QStringLiteral("socket:[%1]").arg(QString::fromLatin1(fields[9])));
    }
    if (sockets.isEmpty())
        return false;
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    // Socket descriptors are links to names such as socket:[12345] that exist in no folder;
    // QDir::System is what makes entryList include such broken links.
    for (const QString &name : descriptors.entryList(QDir::Files | QDir::System)) {
        char target[64] = {};
        const QByteArray path = QFile::encodeName(descriptors.filePath(name));
        // readlink() adds no terminating zero, so the text is built from the returned length.
        const ssize_t length = ::readlink(path.constData(), target, sizeof target - 1);
        if (length > 0 && sockets.contains(QString::fromLatin1(target, length)))
            return true;
    }
    return false;
}

QString ServerProcess::logTail(int lines) const
{
    QFile file(m_log);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> all = file.readAll().trimmed().split('\n');
    // With 40 lines in the log and 30 wanted, this starts at index 10; a shorter log is returned
    // whole.
    const qsizetype first = std::max<qsizetype>(0, all.size() - lines);
    QStringList tail;
    for (qsizetype i = first; i < all.size(); ++i)
        tail.append(QString::fromUtf8(all[i]));
    return tail.join(QLatin1Char('\n'));
}

void ServerProcess::fail(const QString &why)
{
    throw std::runtime_error(
        (m_name + QLatin1Char(' ') + why + QStringLiteral("; its log ends:\n") + logTail())
            .toStdString());
}

std::vector<quint16> freeLoopbackPorts(int count)
{
    // All listeners stay open until every port is known, so the ports differ.
    std::vector<Socket> listeners;
    std::vector<quint16> ports;
    for (int i = 0; i < count; ++i) {
        quint16 port = 0;
        listeners.push_back(listenOnLoopback(false, 0, port));
        ports.push_back(port);
    }
    return ports;
}

bool loopbackPortIsFree(quint16 port)
{
    // Any runtime_error from binding counts as not free, whatever its reason.
    try {
        quint16 bound = 0;
        listenOnLoopback(false, port, bound);
        return true;
    } catch (const std::runtime_error &) {
        return false;
    }
}

} // namespace vellmora::test
