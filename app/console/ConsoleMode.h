#pragma once

namespace vellmora {

// The program started with arguments: it runs without a window and without
// a display, on a QCoreApplication, does what CommandLine reads from the
// arguments and answers the process's exit code: 0 when it is done, 1 when the
// collection run failed, the report could not read the history or a tariff,
// or the scheduler refused (the message on standard error, after
// "Vellmora: "), 2 for a usage error. It reads the settings file and never
// writes it, but for --set-secret where no key store takes the secret;
// --collect writes its status file beside the history.
int runConsoleMode(int argc, char *argv[]);

} // namespace vellmora
