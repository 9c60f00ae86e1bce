#pragma once

#include <cstdio>

// The console that `--collect` writes to.
namespace vellmora::platform {

// The window executable on Windows has no console of its own: it takes its
// parent's (a command prompt's, say), so that what it writes to standard
// output and standard error shows there, unless those already lead into a
// file or a pipe. Does nothing elsewhere, and nothing without a parent console.
void attachParentConsole();

// Output into a pipe whose reader has gone (`Vellmora --collect | head -n 1`)
// fails from then on instead of ending the process, so the run still saves
// what it collected. Does nothing on Windows, where it never ends the process.
void keepRunningWhenOutputCloses();

// True when stream leads to a terminal rather than to a file or a pipe.
bool isTerminal(std::FILE *stream);

// While it lives, what is typed at the terminal of standard input is not
// shown: a password typed there stays off the screen. Does nothing where
// standard input is no terminal.
class HiddenInput
{
public:
    HiddenInput();
    ~HiddenInput();
    HiddenInput(const HiddenInput &) = delete;
    HiddenInput &operator=(const HiddenInput &) = delete;

private:
    bool m_hidden = false;
    unsigned long m_mode = 0; // the terminal's mode before, to put back
};

} // namespace vellmora::platform
