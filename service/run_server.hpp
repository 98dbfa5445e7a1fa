#pragma once
// Serving the route table on the listen address.

#include "service/addr.hpp"
#include "service/env.hpp"

namespace kelvaran::service {

// Builds the route table over `env`, binds the listening socket to `addr` (an absent host is
// 127.0.0.1) and serves on one I/O thread per core until the process ends. A failure to bind
// leaves with that failure (std::system_error, "bind: ..."; or the resolver's text).
[[noreturn]] void runServer(const Env& env, const Addr& addr);

}  // namespace kelvaran::service
