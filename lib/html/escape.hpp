#pragma once
// HTML escaping of text inserted into a page.

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvaran::html {

// Appends `text` to `out` with the five characters that can change the meaning of markup
// written as entities: & < > " and ' become &amp; &lt; &gt; &quot; and &#39;. Every other
// character, non-ASCII included, is appended unchanged. The same form serves element text and
// attribute values.
void appendEscaped(std::string& out, std::string_view text);

// The escaped form of `text` as a text of its own.
std::string escape(std::string_view text);

// The number of bytes that appendEscaped appends for `text`.
std::size_t escapedSize(std::string_view text);

// Writes what appendEscaped would append at `out`, which has room for escapedSize(text) bytes,
// and returns the end of what it wrote.
char* writeEscaped(char* out, std::string_view text);

}  // namespace kelvaran::html
