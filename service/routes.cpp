#include "service/routes.hpp"

#include "service/asset_handler.hpp"

namespace kelvaran::service {

http::Router routes(const Env&) {
    http::Router router;
    router.add("GET", http::Regex{"^/assets/(.*)$"}, assetAction);
    return router;
}

}  // namespace kelvaran::service
