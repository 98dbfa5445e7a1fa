#include "lib/exec/blocking.hpp"

#include <algorithm>
#include <thread>

#include <pthread.h>
#include <sched.h>

namespace kelvaran::exec {

namespace {

// Puts the calling thread under the batch policy until restore(). A batch thread that wakes does
// not preempt the thread running on its core.
class BatchPolicy {
public:
    BatchPolicy() {
        const sched_param batch{};
        changed_ = pthread_getschedparam(pthread_self(), &policy_, &own_) == 0 && policy_ == SCHED_OTHER &&
                   pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch) == 0;
    }
    void restore() {
        if (changed_) pthread_setschedparam(pthread_self(), policy_, &own_);
        changed_ = false;
    }

private:
    int policy_ = SCHED_OTHER;
    sched_param own_{};
    bool changed_ = false;
};

// The blocking threads are batch threads: they take the policy of the thread that creates them,
// which gets its own back afterwards. The thread that reads a report's rows hands its connection
// to the next waiting run and, in the same moment, wakes another blocking thread for the shaping;
// were that thread to preempt it, the connection would sit idle, its next query unsent, for up to
// a time slice. Batch threads still get their fair share of the processors.
struct BlockingThreads : BatchPolicy {
    explicit BlockingThreads(unsigned threads) : pool(threads) { restore(); }
    boost::asio::thread_pool pool;
};

}  // namespace

boost::asio::thread_pool& blockingPool() {
    // Every blocking job holds a pooled connection while it runs, and the pools are small; a few
    // threads beyond the cores leave room for connection opening and the pools' own waits.
    static BlockingThreads threads(std::max(16u, 2 * std::thread::hardware_concurrency()));
    return threads.pool;
}

}  // namespace kelvaran::exec
