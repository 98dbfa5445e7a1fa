#pragma once
// HTML escaping of text inserted into a page.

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

}  // namespace kelvaran::html
