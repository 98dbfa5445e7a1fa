#include "lib/exec/blocking.hpp"

#include <algorithm>
#include <thread>

namespace kelvaran::exec {

boost::asio::thread_pool& blockingPool() {
    // Every blocking job holds a pooled connection while it runs, and the pools are small; a few
    // threads beyond the cores leave room for connection opening and the pools' own waits.
    static boost::asio::thread_pool pool(std::max(16u, 2 * std::thread::hardware_concurrency()));
    return pool;
}

}  // namespace kelvaran::exec
