#include "lib/http/request_framing.hpp"

#include "lib/http/ignore_case.hpp"

#include <string_view>

namespace kelvaran::http {

namespace bhttp = boost::beast::http;

namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

unsigned framingFault(const bhttp::fields& head, unsigned version) {
    // One walk over the fields in order: the head's index (a tree) costs more to ask than the few
    // fields of a request cost to read.
    std::size_t hosts = 0;
    bool encoded = false;  // a "Transfer-Encoding" field, even an empty one
    // The codings in order; empty list elements count for nothing.
    bool lastChunked = false;
    bool earlierChunked = false;
    bool otherCoding = false;
    for (const auto& field : head) {
        if (field.name() == bhttp::field::host) ++hosts;
        if (field.name() != bhttp::field::transfer_encoding) continue;
        encoded = true;
        std::string_view rest = field.value();
        for (;;) {
            const std::size_t comma = rest.find(',');
            const std::string_view coding = trimmed(rest.substr(0, comma));
            if (!coding.empty()) {
                if (lastChunked) earlierChunked = true;
                lastChunked = equalsIgnoreCase(coding, "chunked");
                otherCoding = otherCoding || !lastChunked;
            }
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    if (hosts > 1 || (hosts == 0 && version >= 11)) return 400;
    if (!encoded) return 0;
    if (version < 11) return 400;
    if (!lastChunked || earlierChunked) return 400;
    return otherCoding ? 501 : 0;
}

}  // namespace kelvaran::http
