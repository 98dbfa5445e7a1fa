#include "lib/http/request_target.hpp"

#include "lib/http/ignore_case.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/pct_string_view.hpp>

#include <algorithm>

namespace kelvaran::http {

namespace {

bool httpScheme(std::string_view scheme) { return equalsIgnoreCase(scheme, "http") || equalsIgnoreCase(scheme, "https"); }

// The length of the scheme that `target` begins with, colon not counted: ALPHA *( ALPHA / DIGIT /
// "+" / "-" / "." ) ":". Zero when it begins with none: any other byte before the first ":" (a
// "/", "?", "#", "%", a digit first) makes the text a relative reference to a URL reader.
std::size_t schemeLength(std::string_view target) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto schemeChar = [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; };
    if (target.empty() || !letter(target.front())) return 0;
    std::size_t colon = 1;
    while (colon < target.size() && schemeChar(target[colon])) ++colon;
    return colon < target.size() && target[colon] == ':' ? colon : 0;
}

// An origin-form target ("/a/b?q") is read as a path and a query only. Read as a URI reference, a
// leading "//x" would be taken for an authority and a leading "/." dropped, and the request would
// be matched against another path than the one it names. A fragment has no meaning to the
// server: it is checked and left out, as in any other target.
boost::system::result<boost::urls::url_view> parseTarget(std::string_view target) {
    if (!target.starts_with('/')) return boost::urls::parse_uri_reference(target);
    std::size_t hash = target.find('#');
    if (hash != std::string_view::npos) {
        auto fragment = boost::urls::parse_uri_reference(target.substr(hash));
        if (!fragment) return fragment.error();
    }
    return boost::urls::parse_origin_form(target.substr(0, hash));
}

}  // namespace

std::expected<std::optional<TargetAuthority>, std::string> targetAuthority(std::string_view target) {
    // The origin form, which nearly every request has, is told by its first byte.
    if (target.starts_with('/')) return std::nullopt;
    const std::size_t colon = schemeLength(target);
    if (colon == 0) return std::nullopt;
    const std::string_view scheme = target.substr(0, colon);
    if (!httpScheme(scheme)) return std::unexpected("the target's scheme is not http or https");
    std::string_view rest = target.substr(colon + 1);
    if (!rest.starts_with("//")) return std::unexpected("the target names no host");
    rest.remove_prefix(2);
    const std::string_view authority = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
    if (authority.empty()) return std::unexpected("the target names no host");
    return TargetAuthority{scheme, authority};
}

bool servedH2Target(std::string_view method, std::string_view scheme, std::optional<std::string_view> path) {
    if (!path || !httpScheme(scheme)) return false;
    return path->starts_with('/') || (*path == "*" && method == "OPTIONS");
}

bool splitTarget(std::string_view target, Request& request) {
    auto url = parseTarget(target);
    if (!url) return false;
    // "/" and the path's segments as written, each percent-decoded, joined by "/": the separators
    // stay as they are, so decoding the path after its leading "/" in one piece gives the same.
    std::string_view segments = url->encoded_path();
    if (segments.starts_with('/')) segments.remove_prefix(1);
    auto decodable = boost::urls::make_pct_string_view(segments);
    if (!decodable) return false;
    request.path.assign(1, '/');
    request.path += decodable->decode();
    request.query = std::string(url->encoded_query());
    return true;
}

}  // namespace kelvaran::http
