/*
 * Copies a text byte by byte, replacing each NUL so that a C string reader sees all of it.
 */
#include "lib/text/text_failure.hpp"

#include "lib/text/utf8.hpp"

namespace kelvaran::text {

std::string withoutNul(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\0') {
            // The replacement takes three bytes in UTF-8, so the result can outgrow the reserved
            // size.
            appendUtf8(out, replacementCharacter);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace kelvaran::text
