#pragma once
// Character classes of the token readers (report types in form fields and stored rows, key
// debug texts), decided by Unicode general category.

namespace kelvaran::text {

// U+0020, U+0009..U+000D, U+00A0, and above U+0377 every space separator (Zs).
bool isWhiteSpace(char32_t c);

// A Unicode letter (Lu, Ll, Lt, Lm, Lo) or "_".
bool isIdentifierStart(char32_t c);

// A letter, a combining mark (Mn, Mc, Me), a number (Nd, Nl, No), "_" or "'".
bool isIdentifierPart(char32_t c);

}  // namespace kelvaran::text
