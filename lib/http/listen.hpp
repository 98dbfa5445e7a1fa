#pragma once
// The listening socket: which addresses a host text stands for, and binding the first one that
// can be bound.

#include <netdb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvaran::http {

struct ListenAddress {
    int family;  // AF_INET or AF_INET6
    sockaddr_storage address;
    socklen_t length;
};

// The addresses, in the order they are tried, for a host text and a port:
// an absent host is 127.0.0.1; "*" is every wildcard address in the resolver's order; "*4" and
// "*6" the same with IPv4 or IPv6 first; "!4" and "!6" the IPv4 or IPv6 wildcard alone; any other
// host is a numeric address. No name is ever looked up. Throws std::runtime_error with the
// resolver's text when the host or port do not resolve.
std::vector<ListenAddress> resolveListen(const std::optional<std::string>& host, std::int64_t port);

// Binds and listens on the first of `addresses` that can be bound and returns its descriptor;
// when none can, throws std::system_error with the last attempt's error ("bind: ...").
int bindFirst(const std::vector<ListenAddress>& addresses, bool ipv6Only);

// Both steps: the listening socket for a host text and a port.
int listenOn(const std::optional<std::string>& host, std::int64_t port);

// Whether the socket `fd` is bound to a loopback address (127.0.0.0/8, ::1, or 127.0.0.0/8 mapped
// into IPv6); a wildcard address is not one.
bool boundToLoopback(int fd);

}  // namespace kelvaran::http
