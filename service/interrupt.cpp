#include "service/interrupt.hpp"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <thread>

namespace kelvaran::service {

void installSignalHandling() {
    ::signal(SIGPIPE, SIG_IGN);
    // Every thread keeps SIGINT blocked; one thread waits for it and handles it outside of any
    // signal handler, where flushing is safe.
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
    std::thread([interrupt] {
        int received = 0;
        ::sigwait(&interrupt, &received);
        // A second interrupt now meets the default action in this thread and ends the process.
        ::signal(SIGINT, SIG_DFL);
        ::pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
        std::cout.flush();
        std::fflush(stdout);
        ::raise(SIGINT);
    }).detach();
}

}  // namespace kelvaran::service
