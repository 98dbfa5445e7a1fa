#include "lib/html/escape.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The position of the first character at or after `from` that needs an entity, or the end.
// Texts are mostly plain, so they are scanned sixteen bytes at a time where the processor can.
std::size_t nextSpecial(std::string_view text, std::size_t from) {
    const char* p = text.data();
    const std::size_t n = text.size();
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i gt = _mm_set1_epi8('>');
    const __m128i quot = _mm_set1_epi8('"');
    const __m128i apos = _mm_set1_epi8('\'');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, lt)),
                         _mm_or_si128(_mm_cmpeq_epi8(v, gt), _mm_cmpeq_epi8(v, quot))),
            _mm_cmpeq_epi8(v, apos));
        if (const int mask = _mm_movemask_epi8(hit)) {
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        }
    }
#endif
    for (; i < n; ++i) {
        if (entityOf(p[i]) != nullptr) return i;
    }
    return n;
}

}  // namespace

void appendEscaped(std::string& out, std::string_view text) {
    // Runs of plain characters are copied whole; only the five characters are replaced.
    std::size_t runStart = 0;
    for (std::size_t i = nextSpecial(text, 0); i < text.size(); i = nextSpecial(text, runStart)) {
        const char* entity = entityOf(text[i]);
        out.append(text.data() + runStart, i - runStart);
        out.append(entity, std::strlen(entity));
        runStart = i + 1;
    }
    out.append(text.data() + runStart, text.size() - runStart);
}

std::size_t escapedSize(std::string_view text) {
    std::size_t size = text.size();
    for (std::size_t i = nextSpecial(text, 0); i < text.size(); i = nextSpecial(text, i + 1)) {
        size += std::strlen(entityOf(text[i])) - 1;
    }
    return size;
}

char* writeEscaped(char* out, std::string_view text) {
    std::size_t runStart = 0;
    for (std::size_t i = nextSpecial(text, 0); i < text.size(); i = nextSpecial(text, runStart)) {
        const char* entity = entityOf(text[i]);
        std::memcpy(out, text.data() + runStart, i - runStart);
        out += i - runStart;
        const std::size_t length = std::strlen(entity);
        std::memcpy(out, entity, length);
        out += length;
        runStart = i + 1;
    }
    if (text.size() > runStart) std::memcpy(out, text.data() + runStart, text.size() - runStart);
    return out + (text.size() - runStart);
}

std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendEscaped(out, text);
    return out;
}

}  // namespace kelvaran::html
