#pragma once
// Whether a request may reach the routes at all, decided from its head alone, the same for
// HTTP/1.1 and HTTP/2: no other website may drive the server through its user's browser.
//
// A request names one host. An absolute-form target ("http://host:port/path") names it, as does
// HTTP/2's ":authority"; a "Host" field beside either must name the same host, or the request is
// refused (400): a proxy in front that routes by one of them and this server deciding by the
// other would be judging different requests. Otherwise the host is the "Host" field's.
//
// The server has no users and no logins, so a browser's request carries no proof of who sent it.
// Two rules stand in for one:
// - A method that may change something (any but GET, HEAD and OPTIONS) is served only when the
//   browser says that it comes from the server's own pages: "Sec-Fetch-Site" is "same-origin" or
//   "none" (the user's own doing, such as a typed address); without that header, "Origin" names
//   the host and port of the request's own host. A request with neither header comes from no
//   browser (curl, a script) and is served. GET stays open: a link from another site still works.
// - On a loopback listener, only local host names are served. A hostile site whose name has been
//   re-pointed at 127.0.0.1 (DNS rebinding) counts as same-origin in the browser, but its requests
//   name that site as their host. IP literals, "localhost", names under ".localhost" and names
//   without a dot (the upstream name a reverse proxy sends by default) are served. A name holding
//   a percent sign is none of these: a URL reader decodes "evil%2Eexample" into a dotted name, and
//   an IPv6 literal with a zone id ("[fe80::1%25eth0]") names an address of some interface.

#include "lib/http/router.hpp"

#include <optional>
#include <string_view>

namespace kelvaran::http {

// The parts of a request head that the decision reads, as views into the request.
struct OriginFacts {
    std::string_view method;
    std::optional<std::string_view> host;       // "Host"
    std::optional<std::string_view> origin;     // "Origin"
    std::optional<std::string_view> fetchSite;  // "Sec-Fetch-Site"
    // The absolute-form target's authority or HTTP/2's ":authority", and the target's scheme or
    // ":scheme" (which port a host without one stands for; empty when unknown).
    std::optional<std::string_view> authority;
    std::string_view scheme;
};

enum class OriginVerdict {
    Allowed,
    TwoHosts,     // "Host" names another host than the authority
    ForeignHost,  // a loopback listener and a host name that is not local
    CrossOrigin,  // a method that may change something, sent from another origin
};

// The decision. `loopbackListener`: the server listens on a loopback address (127.0.0.0/8, ::1);
// any other listener (a wildcard, a public address) checks no host name. Two hosts are the same
// when their names are equal without regard to case and their ports are equal, a missing or
// empty port standing for the scheme's (80 for http, 443 for https; for another scheme, only a
// missing port equals a missing port); a host that cannot be read as a name and a port is the
// same only as the very same text. Allocates nothing.
OriginVerdict judgeOrigin(const OriginFacts& request, bool loopbackListener);

// The answer that a refused request gets: 400 for two hosts, 403 for the others.
Answer originRefusal(OriginVerdict verdict);

}  // namespace kelvaran::http
