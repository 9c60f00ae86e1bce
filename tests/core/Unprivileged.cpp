/*
 * Runs a test's body where file permissions bind it, and opens folders so that such a body can get
 * in. Root's body runs in a forked child that sends its answer back as UTF-8 through a pipe, so
 * changes it makes to variables stay in the child.
 */
#include "Unprivileged.h"

#include <QFile>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vellmora::test {

QString runUnprivileged(const std::function<QString()> &body)
{
    if (::geteuid() != 0)
        return body();

    int channel[2];
    if (::pipe(channel) != 0)
        return QStringLiteral("child: no pipe");
    const pid_t child = ::fork();
    if (child < 0)
        return QStringLiteral("child: no fork");
    if (child == 0) {
        ::close(channel[0]);
        // Groups go first, then gid, then uid: once the uid is given up, the process may no longer
        // change the others.
        constexpr uid_t nobody = 65534;
        QByteArray answer;
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            answer = "child: cannot drop to nobody";
        else
            answer = body().toUtf8();
        const ssize_t written =
            ::write(channel[1], answer.constData(), static_cast<std::size_t>(answer.size()));
        ::_exit(written == answer.size() ? 0 : 1);
    }

    ::close(channel[1]);
    // Read to the end before waiting: a child whose answer is larger than the pipe holds would
    // block in write while the parent waited for it.
    QByteArray answer;
    char buffer[4096];
    for (ssize_t count; (count = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, count);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("child: failed");
    return QString::fromUtf8(answer);
}

void openToEveryone(const QString &folder, bool writable)
{
    auto permissions = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                       QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    if (writable)
        permissions |= QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    QFile::setPermissions(folder, permissions);
}

} // namespace vellmora::test
