/*
 * Sorts code points into white space, identifier starts and identifier parts. Low ranges are
 * answered by direct comparison, the rest by the general category from utf8proc.
 */
#include "lib/text/chars.hpp"

#include <utf8proc.h>

namespace kelvaran::text {

namespace {

utf8proc_category_t category(char32_t c) {
    // Values past the last code point count as unassigned, and the cast to a signed type below
    // stays in range.
    if (c > 0x10FFFF) return UTF8PROC_CATEGORY_CN;
    return utf8proc_category(static_cast<utf8proc_int32_t>(c));
}

bool isLetter(utf8proc_category_t cat) {
    return cat == UTF8PROC_CATEGORY_LU || cat == UTF8PROC_CATEGORY_LL ||
           cat == UTF8PROC_CATEGORY_LT || cat == UTF8PROC_CATEGORY_LM ||
           cat == UTF8PROC_CATEGORY_LO;
}

}  // namespace

bool isWhiteSpace(char32_t c) {
    // Tab to carriage return are control characters, not Zs, so they must be listed.
    if (c <= 0x377) return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0xA0;
    return category(c) == UTF8PROC_CATEGORY_ZS;
}

bool isIdentifierStart(char32_t c) {
    if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == U'_';
    return isLetter(category(c));
}

bool isIdentifierPart(char32_t c) {
    // Digits and the apostrophe may continue a name but not start it: x'1 is one identifier, while
    // 1x starts none.
    if (c < 0x80)
        return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
               c == U'_' || c == U'\'';
    const auto cat = category(c);
    return isLetter(cat) || cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_MC ||
           cat == UTF8PROC_CATEGORY_ME || cat == UTF8PROC_CATEGORY_ND ||
           cat == UTF8PROC_CATEGORY_NL || cat == UTF8PROC_CATEGORY_NO;
}

}  // namespace kelvaran::text
