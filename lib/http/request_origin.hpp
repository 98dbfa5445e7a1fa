#pragma once
// Whether a request may reach the routes at all, decided from its head alone, the same for
// HTTP/1.1 and HTTP/2: no other website may drive the server through its user's browser.
//
// The server has no users and no logins, so a browser's request carries no proof of who sent it.
// Two rules stand in for one:
// - A method that may change something (any but GET, HEAD and OPTIONS) is served only when the
//   browser says that it comes from the server's own pages: "Sec-Fetch-Site" is "same-origin" or
//   "none" (the user's own doing, such as a typed address); without that header, "Origin" names
//   the host and port of the request's own Host. A request with neither header comes from no
//   browser (curl, a script) and is served. GET stays open: a link from another site still works.
// - On a loopback listener, only local host names are served. A hostile site whose name has been
//   re-pointed at 127.0.0.1 (DNS rebinding) counts as same-origin in the browser, but its requests
//   name that site in Host. IP literals, "localhost", names under ".localhost" and names without
//   a dot (the upstream name a reverse proxy sends by default) are served.

#include "lib/http/router.hpp"

#include <optional>
#include <string_view>

namespace kelvaran::http {

// The parts of a request head that the decision reads, as views into the request.
struct OriginFacts {
    std::string_view method;
    std::optional<std::string_view> host;       // "Host", or HTTP/2's ":authority"
    std::optional<std::string_view> origin;     // "Origin"
    std::optional<std::string_view> fetchSite;  // "Sec-Fetch-Site"
};

enum class OriginVerdict {
    Allowed,
    ForeignHost,  // a loopback listener and a host name that is not local
    CrossOrigin,  // a method that may change something, sent from another origin
};

// The decision. `loopbackListener`: the server listens on a loopback address (127.0.0.0/8, ::1);
// any other listener (a wildcard, a public address) checks no host name. Allocates nothing.
OriginVerdict judgeOrigin(const OriginFacts& request, bool loopbackListener);

// The 403 answer that a refused request gets.
Answer originRefusal(OriginVerdict verdict);

}  // namespace kelvaran::http
