// Process set-up that must happen before anything else opens a descriptor or
// writes to a pipe.
#pragma once

namespace platform::runtime {

// Makes the process robust against the way it was started:
//  * standard input, output or error that is closed gets /dev/null, so no
//    later descriptor (a socket, an eventfd) takes its number and receives
//    log lines or the nonce line;
//  * SIGPIPE is ignored: a write to a closed pipe or socket fails with EPIPE
//    (log lines are then dropped, connections closed) instead of killing
//    the process;
//  * the soft limit of open descriptors is raised to the hard limit, so
//    that idle connections do not exhaust the default 1,024.
void prepare_process();

}  // namespace platform::runtime
