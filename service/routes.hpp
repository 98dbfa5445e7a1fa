#pragma once
// The route table of the service, in the order routes are tried.

#include "lib/http/router.hpp"
#include "service/env.hpp"

namespace kelvaran::service {

http::Router routes(const Env& env);

}  // namespace kelvaran::service
