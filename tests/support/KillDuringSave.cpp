#include "KillDuringSave.h"

#include "FileDescriptor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vellmora::test {

namespace {

void writePlain(const QString &path, const QByteArray &bytes)
{
    if (bytes.isNull()) {
        QFile::remove(path);
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot reset the file under test");
}

// A null QByteArray for a missing file.
QByteArray readPlain(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    return bytes.isNull() ? QByteArray("") : bytes;
}

QList<QByteArray> readAll(const QStringList &paths)
{
    QList<QByteArray> files;
    for (const QString &path : paths)
        files.append(readPlain(path));
    return files;
}

void writeAll(const QStringList &paths, const QList<QByteArray> &files)
{
    for (qsizetype i = 0; i < paths.size(); ++i)
        writePlain(paths[i], files[i]);
}

// What a killed save leaves beside the files is no concern of the next round.
void removeLeftovers(const QStringList &paths)
{
    QDir folder = QFileInfo(paths.first()).dir();
    QStringList keep;
    for (const QString &path : paths)
        keep.append(QFileInfo(path).fileName());
    const QStringList leftovers = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : leftovers) {
        if (!keep.contains(name))
            folder.remove(name);
    }
}

// doneFd, when given, gets a byte once the save is through.
pid_t startSave(const std::function<void()> &save, int doneFd = -1)
{
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        try {
            save();
        } catch (...) {
            ::_exit(2);
        }
        if (doneFd >= 0 && ::write(doneFd, "", 1) != 1)
            ::_exit(3);
        ::_exit(0);
    }
    return child;
}

int waitFor(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return status;
}

// How long a save takes in a child from the fork to its end, the child's exit
// left out: a sanitizer build spends longer tearing a child down than saving,
// and kills then would only find the save done.
qint64 saveMicros(const QStringList &paths, const QList<QByteArray> &oldBytes,
                  const QList<QByteArray> &newBytes, const std::function<void()> &save)
{
    removeLeftovers(paths);
    writeAll(paths, oldBytes);
    int ends[2];
    if (::pipe(ends) != 0)
        throw std::runtime_error("pipe failed");
    const FileDescriptor readEnd(ends[0]);
    FileDescriptor writeEnd(ends[1]);
    QElapsedTimer timer;
    timer.start();
    const pid_t child = startSave(save, writeEnd.get());
    writeEnd.reset(); // so that the read ends when the child does
    char done = 0;
    ssize_t got = 0;
    while ((got = ::read(readEnd.get(), &done, 1)) < 0 && errno == EINTR) {
    }
    const qint64 micros = timer.nsecsElapsed() / 1000;
    const int status = waitFor(child);
    if (got != 1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || readAll(paths) != newBytes)
        throw std::runtime_error("the save does not work without a kill");
    return std::max<qint64>(micros, 200);
}

} // namespace

KillDuringSaveResult killDuringSave(const QString &path, const QByteArray &oldBytes,
                                    const QByteArray &newBytes, const std::function<void()> &save,
                                    const KillBudget &budget)
{
    return killDuringSave(
        QStringList{path}, {oldBytes}, {newBytes}, save, [] {}, budget);
}

KillDuringSaveResult killDuringSave(const QStringList &paths, const QList<QByteArray> &oldBytes,
                                    const QList<QByteArray> &newBytes,
                                    const std::function<void()> &save,
                                    const std::function<void()> &settle, const KillBudget &budget)
{
    // Kills land within the time a save takes: the quickest of a few, as a
    // first save on a cold cache or a busy machine can take many times as
    // long, and most kills would come too late.
    const qint64 micros = std::min({saveMicros(paths, oldBytes, newBytes, save),
                                    saveMicros(paths, oldBytes, newBytes, save),
                                    saveMicros(paths, oldBytes, newBytes, save)});

    KillDuringSaveResult result;
    auto *random = QRandomGenerator::global();
    const auto deadline = std::chrono::steady_clock::now() + budget.time;
    for (int round = 0; result.kills < budget.kills && round < budget.kills * 20 &&
                        std::chrono::steady_clock::now() < deadline;
         ++round) {
        removeLeftovers(paths);
        writeAll(paths, oldBytes);
        const pid_t child = startSave(save);
        std::this_thread::sleep_for(std::chrono::microseconds(random->bounded(micros)));
        ::kill(child, SIGKILL);
        const int childStatus = waitFor(child);
        if (!WIFSIGNALED(childStatus)) {
            ++result.finished;
            continue;
        }
        ++result.kills;
        settle();
        const QList<QByteArray> after = readAll(paths);
        if (after == oldBytes) {
            ++result.oldBytes;
        } else if (after == newBytes) {
            ++result.newBytes;
        } else {
            if (result.other++ == 0)
                result.firstOther = after.first().left(200);
        }
    }
    removeLeftovers(paths);
    return result;
}

} // namespace vellmora::test
