#include "lib/html/escape.hpp"

#include <cstring>

namespace kelvaran::html {

namespace {

// The entity of a character that needs one, or null. UTF-8 continuation and lead bytes are
// all above 0x7f, so scanning bytes never splits or alters a non-ASCII character.
const char* entityOf(char c) {
    switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '"': return "&quot;";
        case '\'': return "&#39;";
        default: return nullptr;
    }
}

}  // namespace

void appendEscaped(std::string& out, std::string_view text) {
    // Runs of plain characters are copied whole; only the five characters are replaced.
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* entity = entityOf(text[i]);
        if (entity == nullptr) continue;
        out.append(text.data() + runStart, i - runStart);
        out.append(entity, std::strlen(entity));
        runStart = i + 1;
    }
    out.append(text.data() + runStart, text.size() - runStart);
}

std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendEscaped(out, text);
    return out;
}

}  // namespace kelvaran::html
