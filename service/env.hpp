#pragma once
// The handlers' environment: built once at start-up and never changed.

namespace kelvaran::service {

// The pools that handlers borrow connections from.
struct Env {};

}  // namespace kelvaran::service
