#pragma once



namespace vellmora::platform {

// Turns the requests to end the program that the system sends as signals
// (SIGTERM, SIGINT) into bytes on a pipe, since a signal handler may do almost
// nothing itself; the event loop watches the pipe's read end, which this
// answers. -1 where the system has no such signals. Call it once, early.
int watchTerminationSignals();

// Reads the bytes that the signals have left on the pipe.
void drainTerminationSignals(int readEnd);

} // namespace vellmora::platform
