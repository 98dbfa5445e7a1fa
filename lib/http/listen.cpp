/*
 * Turns a host text and a port into a listening TCP descriptor. The text becomes an ordered list
 * of candidate addresses through getaddrinfo; the candidates are then tried in turn, and the first
 * socket that both binds and listens goes to the caller, who owns it. Resolver errors are thrown
 * before a socket exists, while socket errors surface only after the last candidate has failed. A
 * separate query reads back a descriptor's local address to tell loopback from the rest.
 */
#include "lib/http/listen.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace kelvaran::http {

namespace {

// How many connections may wait to be accepted; the kernel caps it at net.core.somaxconn.
constexpr int backlog = 4096;

std::vector<ListenAddress> resolve(const char* host, const std::string& port, int family, int flags) {
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(host, port.c_str(), &hints, &found);
    if (rc != 0) {
        // EAI_SYSTEM means that the actual cause is in errno; gai_strerror has no detail for it.
        std::string text = rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc);
        throw std::runtime_error("getaddrinfo: " + text);
    }
    std::vector<ListenAddress> addresses;
    for (addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
        ListenAddress entry{a->ai_family, {}, a->ai_addrlen};
        std::memcpy(&entry.address, a->ai_addr, a->ai_addrlen);
        addresses.push_back(entry);
    }
    ::freeaddrinfo(found);
    return addresses;
}

}  // namespace

std::vector<ListenAddress> resolveListen(const std::optional<std::string>& host, std::int64_t port) {
    const std::string service = std::to_string(port);
    // AI_PASSIVE makes a null host mean the wildcard address; AI_NUMERICSERV keeps the port from
    // being looked up as a service name.
    const int passive = AI_PASSIVE | AI_NUMERICSERV;
    if (!host) return resolve("127.0.0.1", service, AF_UNSPEC, passive | AI_NUMERICHOST);
    if (*host == "!4") return resolve(nullptr, service, AF_INET, passive);
    if (*host == "!6") return resolve(nullptr, service, AF_INET6, passive);
    if (*host == "*" || *host == "*4" || *host == "*6") {
        auto addresses = resolve(nullptr, service, AF_UNSPEC, passive);
        if (*host == "*") return addresses;
        // The preferred family first, each family in the resolver's order (copied rather than
        // std::stable_partition, whose temporary buffer libstdc++ 12 builds with a deprecated call).
        const int first = *host == "*4" ? AF_INET : AF_INET6;
        std::vector<ListenAddress> ordered;
        ordered.reserve(addresses.size());
        const auto preferred = [first](const ListenAddress& a) { return a.family == first; };
        std::ranges::copy_if(addresses, std::back_inserter(ordered), preferred);
        std::ranges::remove_copy_if(addresses, std::back_inserter(ordered), preferred);
        return ordered;
    }
    return resolve(host->c_str(), service, AF_UNSPEC, passive | AI_NUMERICHOST);
}

int bindFirst(const std::vector<ListenAddress>& addresses, bool ipv6Only) {
    // Thrown unchanged when the list is empty, as no attempt then replaces it.
    std::error_code last = std::make_error_code(std::errc::address_not_available);
    for (const auto& a : addresses) {
        int fd = ::socket(a.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            last = std::error_code(errno, std::system_category());
            continue;
        }
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Keeps IPv4 clients from arriving as mapped addresses on the IPv6 socket; without the
        // option the system's default decides.
        if (a.family == AF_INET6 && ipv6Only) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&a.address), a.length) == 0 && ::listen(fd, backlog) == 0) {
            return fd;
        }
        // Saved before the close, which may overwrite errno.
        last = std::error_code(errno, std::system_category());
        ::close(fd);
    }
    throw std::system_error(last, "bind");
}

int listenOn(const std::optional<std::string>& host, std::int64_t port) {
    return bindFirst(resolveListen(host, port), host && *host == "!6");
}

bool boundToLoopback(int fd) {
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
    if (local.ss_family == AF_INET) {
        return ntohl(reinterpret_cast<const sockaddr_in*>(&local)->sin_addr.s_addr) >> 24 == 127;
    }
    if (local.ss_family == AF_INET6) {
        const in6_addr& address = reinterpret_cast<const sockaddr_in6*>(&local)->sin6_addr;
        return IN6_IS_ADDR_LOOPBACK(&address) || (IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127);
    }
    return false;
}

}  // namespace kelvaran::http
