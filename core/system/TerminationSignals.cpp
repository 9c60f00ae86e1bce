#include "TerminationSignals.h"

#include <QtGlobal>


#ifdef Q_OS_WIN
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vellmora::platform {

#ifndef Q_OS_WIN
namespace {

// Written by the signal handler. The pipe is never closed: the handler may
// run until the very end of the process, and a closed descriptor's number
// could by then belong to some other file.
volatile std::sig_atomic_t terminationWriteEnd = -1;

extern "C" void onTerminationSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a pending request, so a failure loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(terminationWriteEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace
#endif

int watchTerminationSignals()
{
#ifdef Q_OS_WIN
    return -1;
#else
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    terminationWriteEnd = ends[1];

    struct sigaction action
    {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    return ends[0];
#endif
}

void drainTerminationSignals([[maybe_unused]] int readEnd)
{
#ifndef Q_OS_WIN
    char bytes[64];
    while (::read(readEnd, bytes, sizeof bytes) > 0) {
    }
#endif
}

} // namespace vellmora::platform
