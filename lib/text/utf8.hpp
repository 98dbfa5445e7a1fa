#pragma once
// UTF-8 decoding that never fails: every byte sequence that is not well-formed UTF-8 becomes
// U+FFFD, one replacement character for each maximal ill-formed subpart (the usual practice of
// browsers and of the Unicode standard's recommendation).

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvaran::text {

inline constexpr char32_t replacementCharacter = U'\uFFFD';

// Decodes the code point that starts at byte `pos` of `bytes` and moves `pos` past it.
// `pos` must be less than `bytes.size()`.
char32_t decodeNext(std::string_view bytes, std::size_t& pos);

// All code points of `bytes`.
std::u32string decodeUtf8(std::string_view bytes);

// `bytes` as well-formed UTF-8: unchanged when it already is.
std::string toValidUtf8(std::string_view bytes);

// Appends `bytes` to `out` as `toValidUtf8` gives them, without a string of its own.
void appendValidUtf8(std::string& out, std::string_view bytes);

// Appends the UTF-8 encoding of one code point (a surrogate or a value past U+10FFFF is
// written as U+FFFD).
void appendUtf8(std::string& out, char32_t codePoint);

std::string encodeUtf8(std::u32string_view codePoints);

}  // namespace kelvaran::text
