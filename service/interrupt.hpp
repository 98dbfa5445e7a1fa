#pragma once
// How the serving process meets signals.

namespace kelvaran::service {

// From now on: a broken pipe never ends the process (a write to a connection whose peer has gone
// fails for that connection only); the first interrupt (SIGINT) flushes standard output and ends
// the process by SIGINT; a second interrupt while that runs ends it at once. Call before any
// other thread starts, so that every thread inherits the blocked interrupt.
void installSignalHandling();

}  // namespace kelvaran::service
