#pragma once
// A gate that test threads wait at until the test opens it; it counts who has arrived, so a
// test can hold a number of borrowers inside their work and look at the pool meanwhile.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace kelvaran::test {

class Gate {
public:
    // Arrives and waits until the gate opens.
    void enterAndWait() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    // Waits up to ten seconds until at least n have arrived.
    bool waitForArrivals(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ >= n; });
    }
    int arrived() {
        std::lock_guard lock(mutex_);
        return arrived_;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    bool open_ = false;
};

// Something for a pooled job's work to hold: when its last copy goes, the thread waits at `gate`.
// A job's work goes on its blocking thread after the connection has gone back, so when that went
// straight to a waiting job, the gate holds the thread between the hand-off and the waiting job's
// start there.
inline std::shared_ptr<void> waitWhenDropped(Gate& gate) {
    return std::shared_ptr<void>(nullptr, [&gate](void*) { gate.enterAndWait(); });
}

}  // namespace kelvaran::test
