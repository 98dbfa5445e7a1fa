#pragma once
// The listen address: an optional host and a port, written "HOST:PORT" or ":PORT".

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaran::service {

struct Addr {
    std::optional<std::string> addrHost;  // absent when the text begins with ":"
    std::int64_t addrPort = 0;

    bool operator==(const Addr&) const = default;
};

// Reads an address from the front of `text` in one pass and leaves `text` at what follows it:
// a host (one or more characters other than ":", may be absent), a ":", then one or more ASCII
// digits. The port is the digits' decimal value reduced into 64 bits, like the wrap of unsigned
// arithmetic, so no digit string is refused for its length. None when the text does not match.
std::optional<Addr> addrParser(std::string_view& text);

// The address when the whole of `text` is one, else none.
std::optional<Addr> parseAddr(std::string_view text);

// The address that start-up listens on, or its failure text: `parseAddr`'s address, refused also
// when its port is above 65535. The port is judged by its digits as written (leading zeros aside),
// since its 64-bit value may have wrapped into range: ":18446744073709551616" reads as port 0.
std::expected<Addr, std::string> listenAddr(std::string_view text);

}  // namespace kelvaran::service
