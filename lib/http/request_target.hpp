#pragma once
// How a request names what it asks for, read one way for both protocols before anything else is
// decided from it.
//
// This server serves http and https URLs. A target with a scheme is one of those in absolute form
// ("http://host:port/path?query"), whose authority names the request's host; any other target with
// a scheme (another scheme, "http:/path" without an authority, "http:///path" with an empty one,
// "host:port") is refused: a URL reader in front of this server would take it for a request to
// another host, or to none, than the one this server decides on. A target without a scheme is read
// as a path and a query. Over HTTP/2 the scheme and the authority have fields of their own, and
// ":path" holds the path and query only (origin form; "*" for OPTIONS).

#include "lib/http/handler.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaran::http {

// The scheme and authority of an absolute-form target, as views into it.
struct TargetAuthority {
    std::string_view scheme;
    std::string_view authority;  // up to the first "/", "?" or "#"; never empty
};

// An HTTP/1.1 request target's scheme and authority: nothing for a target without a scheme (the
// origin form "/a/b?q", "*", and any other text with no scheme before a ":"); a failure for a
// target with a scheme that is not an http or https absolute form with an authority. The scheme is
// told as a URL reader tells it: a letter, then letters, digits, "+", "-" or ".", then ":".
// Schemes compare without regard to case. Allocates nothing unless it fails.
std::expected<std::optional<TargetAuthority>, std::string> targetAuthority(std::string_view target);

// Whether an HTTP/2 request's ":scheme" and ":path" name something this server serves: an http or
// https scheme (without regard to case) and a path in origin form ("/" first), or "*" with the
// method OPTIONS. `path` is none when the request has no ":path" (CONNECT).
bool servedH2Target(std::string_view method, std::string_view scheme, std::optional<std::string_view> path);

// Sets `request.path` ("/" and the path's segments as written, percent-decoded, joined by "/";
// nothing is dropped or merged) and `request.query` (raw, without "?") from `target`, which is
// in origin form ("/a/b?q") or absolute form ("http://host/a/b?q"); false when it is no URL.
bool splitTarget(std::string_view target, Request& request);

}  // namespace kelvaran::http
