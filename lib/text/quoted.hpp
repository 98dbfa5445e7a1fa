#pragma once
// The quoted literal of a text, as debug texts and log lines write it: the text between double
// quotes, with the quote, the backslash, control characters and everything beyond ASCII escaped
// so that the literal is plain printable ASCII and can be read back unambiguously.
//
//   '"' -> \"     '\' -> \\     U+0020..U+007E -> itself     U+007F -> \DEL
//   U+0007..U+000D -> \a \b \t \n \v \f \r     other controls -> \NUL \SOH ... \US
//   beyond U+007F -> a backslash and the code point in decimal
// A decimal escape followed by a digit, and \SO followed by "H", get the empty escape "\&"
// between them, so that "\233" "1" does not read as "\2331" nor "\SO" "H" as "\SOH".

#include <string>
#include <string_view>

namespace kelvaran::text {

// The literal of a UTF-8 text (ill-formed bytes are taken as U+FFFD).
std::string quotedLiteral(std::string_view utf8);
void appendQuotedLiteral(std::string& out, std::string_view utf8);

// The literal of a byte string, each byte taken as the character of the same code.
std::string quotedBytes(std::string_view bytes);
void appendQuotedBytes(std::string& out, std::string_view bytes);

// The literal of a sequence of code points.
std::string quotedCodePoints(std::u32string_view codePoints);

}  // namespace kelvaran::text
