/*
 * Runs work in a forked process, so that dropped rights and a file size limit vanish with it, and
 * brings the resulting text back through a pipe. The child applies the options first and runs the
 * work only if they took effect.
 */
#include "ChildProcess.h"

#include "FileDescriptor.h"

#include <QByteArray>
#include <csignal>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace vellmora::test {

namespace {
// An empty text when the options took effect, else what went wrong.
QByteArray applyOptions(const ChildOptions &options)
{
    constexpr uid_t nobody = 65534;
    // The groups go first and the user last, because after setuid the process may no longer change
    // its groups.
    if (options.unprivileged && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
        return "cannot drop the administrator's rights";
    if (options.maxFileSize >= 0) {
        // A write past the limit then fails with EFBIG, as on a full disk,
        // instead of killing the process.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(options.maxFileSize),
                           static_cast<rlim_t>(options.maxFileSize)};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return "cannot limit the file size";
    }
    return {};
}

} // namespace

QString runInChild(const std::function<QString()> &work, const ChildOptions &options)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return QStringLiteral("no pipe");
    FileDescriptor reading(ends[0]);
    FileDescriptor writing(ends[1]);
    const pid_t child = ::fork();
    if (child < 0)
        return QStringLiteral("no fork");
    if (child == 0) {
        reading.reset();
        QByteArray answer = applyOptions(options);
        if (answer.isEmpty()) {
            try {
                answer = work().toUtf8();
            } catch (...) {
                answer = "unexpected exception";
            }
        }
        // A short write counts as a failure. _exit skips the exit handlers and buffered output
        // inherited from the parent.
        const bool written = ::write(writing.get(), answer.constData(),
                                     static_cast<size_t>(answer.size())) == answer.size();
        ::_exit(written ? 0 : 1);
    }
    // While the parent holds this end open, read would never report the end of the pipe.
    writing.reset();
    QByteArray answer;
    char buffer[4096];
    ssize_t count = 0;
    // Reading must come before waitpid: a child whose answer overfills the pipe blocks until
    // someone reads, and both would wait for ever.
    while ((count = ::read(reading.get(), buffer, sizeof buffer)) > 0)
        answer.append(buffer, count);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("the child failed");
    return QString::fromUtf8(answer);
}

} // namespace vellmora::test
