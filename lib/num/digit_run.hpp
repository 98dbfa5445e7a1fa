#pragma once
// The run of decimal digits at the start of a text, found eight bytes at a time: the readers of
// the server's number texts spend most of their time there.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kelvaran::num {

// The number of ASCII digits that [p, end) begins with.
inline std::size_t digitRun(const char* p, const char* end) {
    const char* const start = p;
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    while (end - p >= 8) {
        std::uint64_t bytes;
        std::memcpy(&bytes, p, sizeof bytes);
        // A byte below '0' wraps when '0' is taken off, one above '9' passes 0x7f when 0x46 is
        // added, and one above 0x7f has its top bit already: the first such byte (the lowest, as
        // the bytes are read little-endian) sets the lowest top bit, since a borrow or a carry
        // only moves on to later bytes.
        const std::uint64_t outside =
            ((bytes - '0' * ones) | (bytes + 0x46 * ones) | bytes) & (0x80 * ones);
        if (outside != 0) {
            return static_cast<std::size_t>(p - start) + static_cast<std::size_t>(std::countr_zero(outside) / 8);
        }
        p += 8;
    }
    while (p != end && *p >= '0' && *p <= '9') ++p;
    return static_cast<std::size_t>(p - start);
}

}  // namespace kelvaran::num
