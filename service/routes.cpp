/*
 * Binds each method and path to its handler. The handlers receive copies of the pools, so the
 * router keeps no reference to the environment.
 */
#include "service/routes.hpp"

#include "service/asset_handler.hpp"
#include "service/handlers.hpp"

namespace kelvaran::service {

http::Router routes(const Env& env) {
    // A change that was received lands or fails whole, whatever its client does meanwhile.
    constexpr auto change = http::WhenClientGoes::Finish;
    http::Router router;
    router.add("GET", http::Literal{"/"}, indexAction(env.envStore));
    // The class admits "/", so this also matches "/report/AQ/edit" with the capture "AQ/edit"; the
    // edit route below is reached when this handler passes on a key without a report.
    router.add("GET", http::Regex{"^/report/([a-zA-Z0-9+/]+)$"}, showReportAction(env.envStore, env.envDB));
    router.add("GET", http::Literal{"/report"}, newReportAction());
    router.add("POST", http::Literal{"/report"}, createReportAction(env.envStore), change);
    router.add("GET", http::Regex{"^/report/([a-zA-Z0-9+/]+)/edit$"}, editReportAction(env.envStore));
    router.add("POST", http::Regex{"^/report/([a-zA-Z0-9+/]+)/edit$"}, updateReportAction(env.envStore), change);
    router.add("DELETE", http::Regex{"^/report/([a-zA-Z0-9+/]+)$"}, deleteReportAction(env.envStore), change);
    router.add("GET", http::Regex{"^/assets/(.*)$"}, assetAction);
    return router;
}

}  // namespace kelvaran::service
