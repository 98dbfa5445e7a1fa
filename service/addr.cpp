/*
 * Reads listen addresses in three steps, each built on the one before: take an address off the
 * front of a text, insist that nothing follows it, then bound the port.
 */
#include "service/addr.hpp"

#include "lib/text/quoted.hpp"

#include <algorithm>

namespace kelvaran::service {

std::optional<Addr> addrParser(std::string_view& text) {
    std::string_view rest = text;
    Addr addr;
    // The first colon splits, so "::1" fails: the host is absent and ":1" does not start with a
    // digit.
    std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    if (colon > 0) addr.addrHost = std::string(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);

    std::uint64_t port = 0;  // unsigned, so that overflow wraps instead of being undefined
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
        port = port * 10 + static_cast<std::uint64_t>(rest[digits] - '0');
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    // Values from 2^63 up turn negative here: 18446744073709551615 becomes -1.
    addr.addrPort = static_cast<std::int64_t>(port);
    text = rest.substr(digits);
    return addr;
}

std::optional<Addr> parseAddr(std::string_view text) {
    auto addr = addrParser(text);
    if (!addr || !text.empty()) return std::nullopt;
    return addr;
}

std::expected<Addr, std::string> listenAddr(std::string_view text) {
    std::optional<Addr> addr = parseAddr(text);
    if (!addr) return std::unexpected("--listen: Could not parse address");
    std::string_view digits = text.substr(text.find(':') + 1);
    // For all zeros the search gives npos; min caps it at the length, leaving an empty text that
    // passes as port 0.
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
    // At equal length, text order is number order: "65536" is refused, while "00080" is already
    // down to "80".
    if (digits.size() > 5 || (digits.size() == 5 && digits > "65535")) {
        return std::unexpected("--listen: Port above 65535 in address " + text::quotedLiteral(text));
    }
    return *addr;
}

}  // namespace kelvaran::service
