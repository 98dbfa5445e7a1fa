#include "lib/http/request_origin.hpp"

#include "lib/http/answer_writer.hpp"
#include "lib/http/ignore_case.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>

namespace kelvaran::http {

namespace {

// A host with an optional port, as written in "Host" and in an origin: a name, an IPv4 address
// or a bracketed IPv6 literal, then ":" and digits. The name is not checked further: it is only
// ever compared or looked at for dots.
struct HostPort {
    std::string_view name;
    std::optional<std::uint32_t> port;  // none when absent or empty ("host:")
};

std::optional<HostPort> splitHostPort(std::string_view text) {
    std::size_t nameEnd = 0;
    if (text.starts_with('[')) {
        nameEnd = text.find(']');
        if (nameEnd == std::string_view::npos) return std::nullopt;
        ++nameEnd;
    } else {
        nameEnd = std::min(text.find(':'), text.size());
    }
    HostPort hostPort{text.substr(0, nameEnd), std::nullopt};
    if (hostPort.name.empty()) return std::nullopt;
    std::string_view rest = text.substr(nameEnd);
    if (rest.empty()) return hostPort;
    if (rest.front() != ':') return std::nullopt;
    rest.remove_prefix(1);
    if (rest.empty()) return hostPort;
    // Leading zeros are allowed; a value beyond 65535 is no port.
    rest.remove_prefix(std::min(rest.find_first_not_of('0'), rest.size() - 1));
    if (rest.size() > 5) return std::nullopt;
    std::uint32_t port = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (port > 65535) return std::nullopt;
    hostPort.port = port;
    return hostPort;
}

// Four decimal numbers of at most three digits, each at most 255, joined by dots.
bool ipv4Literal(std::string_view name) {
    int parts = 0;
    while (parts < 4) {
        std::size_t digits = 0;
        unsigned value = 0;
        while (digits < name.size() && digits < 4 && name[digits] >= '0' && name[digits] <= '9') {
            value = value * 10 + static_cast<unsigned>(name[digits] - '0');
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        name.remove_prefix(digits);
        ++parts;
        if (parts == 4) break;
        if (!name.starts_with('.')) return false;
        name.remove_prefix(1);
    }
    return name.empty();
}

// "[" IPv6 address "]".
bool ipv6Literal(std::string_view name) {
    if (name.size() < 3 || name.front() != '[' || name.back() != ']') return false;
    std::string_view inside = name.substr(1, name.size() - 2);
    char text[INET6_ADDRSTRLEN + 1];
    if (inside.size() >= sizeof text) return false;
    std::copy(inside.begin(), inside.end(), text);
    text[inside.size()] = '\0';
    unsigned char address[16];
    return ::inet_pton(AF_INET6, text, address) == 1;
}

bool endsWithIgnoreCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && equalsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

// A host name that only this machine can stand for, or that no hostile site can own: an IP
// literal, "localhost" or a name under it, or a name without a dot. An empty Host names nothing.
// A percent sign is read by no rule here, so a name holding one is no local name, however it
// would decode.
bool localHost(std::string_view hostText) {
    if (hostText.empty()) return true;
    auto hostPort = splitHostPort(hostText);
    if (!hostPort) return false;
    std::string_view name = hostPort->name;
    if (name.find('%') != std::string_view::npos) return false;
    if (ipv6Literal(name)) return true;
    if (name.find('.') == std::string_view::npos) return true;
    if (ipv4Literal(name)) return true;
    return equalsIgnoreCase(name, "localhost") ||
           (name.size() > 10 && endsWithIgnoreCase(name, ".localhost"));
}

// The port a scheme stands for when an origin or a Host names none.
std::optional<std::uint32_t> defaultPort(std::string_view scheme) {
    if (equalsIgnoreCase(scheme, "http")) return 80;
    if (equalsIgnoreCase(scheme, "https")) return 443;
    return std::nullopt;
}

// Whether two hosts are the same: names equal without regard to case, ports equal, a missing
// one standing for `schemePort`.
bool sameHostPort(const HostPort& a, const HostPort& b, std::optional<std::uint32_t> schemePort) {
    return equalsIgnoreCase(a.name, b.name) && (a.port ? a.port : schemePort) == (b.port ? b.port : schemePort);
}

// Whether "Host" names the authority's host; text that cannot be read as a host is the same only
// as itself.
bool sameHost(std::string_view authority, std::string_view host, std::string_view scheme) {
    if (authority == host) return true;
    auto first = splitHostPort(authority);
    auto second = splitHostPort(host);
    return first && second && sameHostPort(*first, *second, defaultPort(scheme));
}

// Whether the origin ("scheme://host[:port]") is the request's own host and port. A host without
// a port stands for the origin scheme's default port: behind a proxy that passes the name
// through, the browser wrote no port for "https://name" either. "null" and anything unreadable
// is another origin.
bool sameOrigin(std::string_view origin, std::optional<std::string_view> host) {
    if (!host) return false;
    std::size_t separator = origin.find("://");
    if (separator == std::string_view::npos) return false;
    const std::optional<std::uint32_t> schemePort = defaultPort(origin.substr(0, separator));
    auto from = splitHostPort(origin.substr(separator + 3));
    auto to = splitHostPort(*host);
    // An origin always has a port: written, or its scheme's.
    return from && to && (from->port || schemePort) && sameHostPort(*from, *to, schemePort);
}

bool safeMethod(std::string_view method) { return method == "GET" || method == "HEAD" || method == "OPTIONS"; }

}  // namespace

OriginVerdict judgeOrigin(const OriginFacts& request, bool loopbackListener) {
    std::optional<std::string_view> host = request.host;
    if (request.authority) {
        if (host && !sameHost(*request.authority, *host, request.scheme)) return OriginVerdict::TwoHosts;
        host = request.authority;
    }
    if (loopbackListener && host && !localHost(*host)) return OriginVerdict::ForeignHost;
    if (safeMethod(request.method)) return OriginVerdict::Allowed;
    if (request.fetchSite) {
        return *request.fetchSite == "same-origin" || *request.fetchSite == "none" ? OriginVerdict::Allowed
                                                                                    : OriginVerdict::CrossOrigin;
    }
    if (request.origin) {
        return sameOrigin(*request.origin, host) ? OriginVerdict::Allowed : OriginVerdict::CrossOrigin;
    }
    return OriginVerdict::Allowed;
}

Answer originRefusal(OriginVerdict verdict) {
    if (verdict == OriginVerdict::TwoHosts) {
        return plainAnswer(400, "Bad Request: Host names another host than the target");
    }
    return plainAnswer(403, verdict == OriginVerdict::ForeignHost ? "Forbidden: host name not served on this address"
                                                                  : "Forbidden: cross-origin request");
}

}  // namespace kelvaran::http
