#include "KillDuringSave.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <chrono>
#include <csignal>
#include <limits>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vellmora::test {

namespace {

void writePlain(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot reset the file under test");
}

QByteArray readPlain(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// What a killed save leaves beside the file is no concern of the next round.
void removeLeftovers(const QString &path)
{
    const QFileInfo info(path);
    QDir folder = info.dir();
    const QStringList leftovers = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : leftovers) {
        if (name != info.fileName())
            folder.remove(name);
    }
}

pid_t startSave(const std::function<void()> &save)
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

} // namespace

KillDuringSaveResult killDuringSave(const QString &path, const QByteArray &oldBytes,
                                    const QByteArray &newBytes, const std::function<void()> &save,
                                    const KillBudget &budget)
{
    // How long one whole save takes in a child, so kills land inside it: the
    // quickest of a few, as a first save on a cold cache or a busy machine
    // can take many times as long, and most kills would come too late.
    qint64 saveMicros = std::numeric_limits<qint64>::max();
    for (int i = 0; i < 3; ++i) {
        removeLeftovers(path);
        writePlain(path, oldBytes);
        QElapsedTimer timer;
        timer.start();
        const int status = waitFor(startSave(save));
        saveMicros = std::min(saveMicros, std::max<qint64>(timer.nsecsElapsed() / 1000, 200));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || readPlain(path) != newBytes)
            throw std::runtime_error("the save does not work without a kill");
    }

    KillDuringSaveResult result;
    auto *random = QRandomGenerator::global();
    const auto deadline = std::chrono::steady_clock::now() + budget.time;
    for (int round = 0; result.kills < budget.kills && round < budget.kills * 20 &&
                        std::chrono::steady_clock::now() < deadline;
         ++round) {
        removeLeftovers(path);
        writePlain(path, oldBytes);
        const pid_t child = startSave(save);
        std::this_thread::sleep_for(std::chrono::microseconds(random->bounded(saveMicros)));
        ::kill(child, SIGKILL);
        const int childStatus = waitFor(child);
        if (!WIFSIGNALED(childStatus)) {
            ++result.finished;
            continue;
        }
        ++result.kills;
        const QByteArray after = readPlain(path);
        if (after == oldBytes) {
            ++result.oldBytes;
        } else if (after == newBytes) {
            ++result.newBytes;
        } else {
            if (result.other++ == 0)
                result.firstOther = after.left(200);
        }
    }
    removeLeftovers(path);
    return result;
}

} // namespace vellmora::test
