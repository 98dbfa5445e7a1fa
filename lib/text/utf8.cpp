/*
 * Turns bytes that may not be well-formed into code points or well-formed UTF-8, and code points
 * back into bytes. Non-ASCII input goes through decodeNext, which leaves the decoding to
 * utf8proc_iterate and, when that fails, asks illFormedLength how far to skip. A call of
 * decodeNext moves the position by at least one byte, so the loops over the input come to an end.
 */
#include "lib/text/utf8.hpp"

#include <utf8proc.h>

namespace kelvaran::text {

namespace {

// Length of the maximal ill-formed subpart at the start of `bytes`: the lead byte and as many
// following bytes as still could begin a well-formed sequence with it. Only called where
// decoding failed, so the sequence is never complete.
std::size_t illFormedLength(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    std::size_t need = 0;
    // The narrowed ranges below keep out overlong forms (E0 80, F0 80), surrogates (ED A0) and
    // values past U+10FFFF (F4 90). In those cases the second byte is not part of the subpart, and
    // the lead byte is replaced alone.
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // A stray continuation byte, C0, C1 and F5 to FF can begin no well-formed sequence.
        return 1;
    }
    std::size_t length = 1;
    // For E2 82 41, the byte 82 fits and 41 does not, so the length is 2 and decoding goes on at
    // 41.
    while (length <= need && length < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[length]);
        const bool fits = length == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        if (!fits) break;
        ++length;
    }
    return length > need ? 1 : length;  // a complete sequence would have decoded; be safe
}

}  // namespace

char32_t decodeNext(std::string_view bytes, std::size_t& pos) {
    const auto first = static_cast<unsigned char>(bytes[pos]);
    if (first < 0x80) {
        ++pos;
        return first;
    }
    utf8proc_int32_t codePoint = 0;
    const auto rest = bytes.substr(pos);
    const auto read = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(rest.data()),
                                       static_cast<utf8proc_ssize_t>(rest.size()), &codePoint);
    if (read > 0 && codePoint >= 0) {
        pos += static_cast<std::size_t>(read);
        return static_cast<char32_t>(codePoint);
    }
    pos += illFormedLength(rest);
    return replacementCharacter;
}

std::u32string decodeUtf8(std::string_view bytes) {
    std::u32string out;
    // A code point takes at least one byte, so this is room enough.
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) out.push_back(decodeNext(bytes, pos));
    return out;
}

std::string toValidUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    appendValidUtf8(out, bytes);
    return out;
}

void appendValidUtf8(std::string& out, std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // Runs of ASCII, the usual case, are copied whole.
        std::size_t start = pos;
        while (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80) ++pos;
        out.append(bytes.substr(start, pos - start));
        if (pos == bytes.size()) break;
        start = pos;
        const char32_t codePoint = decodeNext(bytes, pos);
        // U+FFFD can mean a failed decoding or a character that the input really holds as EF BF
        // BD. Looking at the bytes tells the two apart: a failure gets the replacement, anything
        // else is copied as it stood.
        if (codePoint == replacementCharacter && bytes.substr(start, 3) != "\xEF\xBF\xBD")
            appendUtf8(out, replacementCharacter);
        else
            out.append(bytes.substr(start, pos - start));
    }
}

void appendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
        return;
    }
    utf8proc_uint8_t buffer[4];
    // Replaced before encoding, so that utf8proc receives a valid scalar value, which fits the
    // four bytes of the buffer.
    if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
        codePoint = replacementCharacter;
    const auto length = utf8proc_encode_char(static_cast<utf8proc_int32_t>(codePoint), buffer);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

std::string encodeUtf8(std::u32string_view codePoints) {
    std::string out;
    out.reserve(codePoints.size());
    for (char32_t c : codePoints) appendUtf8(out, c);
    return out;
}

}  // namespace kelvaran::text
