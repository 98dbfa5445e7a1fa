#include "lib/exec/parallel.hpp"

#include "lib/exec/blocking.hpp"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace kelvaran::exec {

namespace {

// The parts still to take and still running, shared with the helpers, which may start only
// after the caller has returned (then they find nothing to take).
struct Shared {
    explicit Shared(std::size_t parts, const std::function<void(std::size_t)>* part)
        : parts(parts), unfinished(parts), part(part) {}

    const std::size_t parts;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable done;
    std::size_t unfinished;                        // under mutex
    std::exception_ptr error;                      // under mutex
    const std::function<void(std::size_t)>* part;  // valid while a part is left to take

    // Takes and runs parts until none is left.
    void work() {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= parts) return;
            std::exception_ptr failed;
            try {
                (*part)(i);
            } catch (...) {
                failed = std::current_exception();
            }
            std::lock_guard lock(mutex);
            if (failed && !error) error = failed;
            if (--unfinished == 0) done.notify_all();
        }
    }
};

}  // namespace

void runParts(std::size_t parts, const std::function<void(std::size_t)>& part) {
    if (parts == 0) return;
    auto shared = std::make_shared<Shared>(parts, &part);
    for (std::size_t helper = 1; helper < parts; ++helper) {
        boost::asio::post(blockingPool(), [shared] { shared->work(); });
    }
    shared->work();
    std::unique_lock lock(shared->mutex);
    shared->done.wait(lock, [&] { return shared->unfinished == 0; });
    if (shared->error) std::rethrow_exception(shared->error);
}

}  // namespace kelvaran::exec
