#pragma once
// The handler of GET "^/assets/(.*)$": the embedded static files.

#include "lib/http/handler.hpp"

#include <boost/asio/awaitable.hpp>

namespace kelvaran::service {

// Answers the embedded file whose path is the first capture, with the "Content-Type" of its
// extension and its bytes unchanged (served in place, not copied); a path that is not embedded
// passes the request on.
boost::asio::awaitable<http::Outcome> assetAction(http::Request& request);

}  // namespace kelvaran::service
