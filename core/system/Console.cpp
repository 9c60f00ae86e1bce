/*
 * Connects the program to the terminal it was started from and controls how it behaves there. On
 * Windows the standard streams are reopened on the parent's console where they have no handle.
 * HiddenInput switches echo off in its constructor and puts the saved mode back in its destructor,
 * if the switch succeeded.
 */
#include "Console.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <termios.h>
#include <unistd.h>
#endif

namespace vellmora::platform {

#ifdef Q_OS_WIN
namespace {

bool leadsNowhere(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    return handle == nullptr || handle == INVALID_HANDLE_VALUE;
}

} // namespace
#endif

void attachParentConsole()
{
#ifdef Q_OS_WIN
    // Read before attaching: a handle that leads somewhere already (a file or
    // a pipe that the caller set up) is kept.
    const bool output = leadsNowhere(STD_OUTPUT_HANDLE);
    const bool errors = leadsNowhere(STD_ERROR_HANDLE);
    // Attaching is skipped when both streams already have a handle.
    if ((!output && !errors) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    // A failed reopen leaves the stream as it was: leading nowhere.
    if (output)
        std::freopen("CONOUT$", "w", stdout);
    if (errors)
        std::freopen("CONOUT$", "w", stderr);
#endif
}

void keepRunningWhenOutputCloses()
{
#ifndef Q_OS_WIN
    ::signal(SIGPIPE, SIG_IGN);
#endif
}

bool isTerminal(std::FILE *stream)
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stream)) != 0;
#else
    return ::isatty(::fileno(stream)) == 1;
#endif
}

#ifdef Q_OS_WIN
HiddenInput::HiddenInput()
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // Fails when input is a file or a pipe; m_hidden then stays false and the destructor changes
    // nothing.
    if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode))
        return;
    m_mode = mode;
    m_hidden = SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
}

HiddenInput::~HiddenInput()
{
    if (m_hidden)
        SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), static_cast<DWORD>(m_mode));
}
#else
HiddenInput::HiddenInput()
{
    termios mode{};
    if (::tcgetattr(STDIN_FILENO, &mode) != 0)
        return;
    m_mode = mode.c_lflag;
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also discards input typed but not yet read.
    m_hidden = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &mode) == 0;
}

HiddenInput::~HiddenInput()
{
    termios mode{};
    // The current mode is read again so that only the local flags are put back, and changes made
    // meanwhile to the other settings survive.
    if (!m_hidden || ::tcgetattr(STDIN_FILENO, &mode) != 0)
        return;
    mode.c_lflag = static_cast<tcflag_t>(m_mode);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &mode);
}
#endif

} // namespace vellmora::platform
