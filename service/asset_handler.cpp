/*
 * Looks the file up before touching the response, so a request that is passed on carries no
 * "Content-Type" from here to the route tried next.
 */
#include "service/asset_handler.hpp"

#include "assets/embedded_assets.hpp"
#include "service/asset_media_type.hpp"

#include <string>

namespace kelvaran::service {

boost::asio::awaitable<http::Outcome> assetAction(http::Request& request) {
    const std::string path = http::readParam(request, "1");
    const auto bytes = assets::lookupAsset(path);
    if (!bytes) co_return http::passOn();
    http::setHeader(request, "Content-Type", std::string(assetMediaType(path)));
    co_return http::rawBody(*bytes);
}

}  // namespace kelvaran::service
