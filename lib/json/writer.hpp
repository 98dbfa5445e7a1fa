#pragma once
// A small JSON text writer with no white space between tokens, and with our own spelling of
// numbers (shortest round-trip digits; null for NaN and the infinities).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvaran::json {

// Appends `text` as a JSON string: quote, backslash, line feed, carriage return and tab get
// their short escapes, other characters below U+0020 are written \u00XX, everything else
// (the slash and all non-ASCII UTF-8 included) as itself.
void appendString(std::string& out, std::string_view text);

// Appends a double: null for NaN and the infinities, 0 for both zeros, a whole number without
// point or exponent, fixed notation when 0.1 <= |x| < 10^7, otherwise d.ddd "e" exponent.
void appendDouble(std::string& out, double x);

// Writes values in document order; commas and colons are placed automatically.
//     Writer w; w.beginObject(); w.key("a"); w.number(1); w.endObject(); w.text() == R"({"a":1})"
class Writer {
public:
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view name);  // inside an object, before each member's value
    void string(std::string_view value);
    void number(double value);
    void null();

    const std::string& text() const& { return out_; }
    std::string text() && { return std::move(out_); }

private:
    void beforeValue();

    std::string out_;
    std::vector<bool> needComma_;  // one entry per open object or array
    bool afterKey_ = false;
};

}  // namespace kelvaran::json
