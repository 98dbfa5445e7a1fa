/*
 * Builds JSON text by appending to one string, with no tree in between. Each key or value first
 * goes through beforeValue, which decides from the state that earlier calls left whether a comma
 * is due; the two append functions then spell the content. Nesting is a stack with one flag per
 * open container, so begin and end calls must pair up.
 */
#include "lib/json/writer.hpp"

#include "lib/num/shortest.hpp"

#include <cmath>

namespace kelvaran::json {

void appendString(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // Where char is signed, the bytes of non-ASCII UTF-8 are negative; without the
                // cast they would pass for control characters.
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out.push_back(hex[(c >> 4) & 0xf]);
                    out.push_back(hex[c & 0xf]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

void appendDouble(std::string& out, double x) {
    if (!std::isfinite(x)) {
        out += "null";
        return;
    }
    if (x == 0) {
        out.push_back('0');
        return;
    }
    const num::ShortestDigits d = num::shortestDigits(x);
    const int n = static_cast<int>(d.digits.size());
    const int e = d.exponent;
    if (d.negative) out.push_back('-');
    // The value is 0.digits times 10^e, so no fraction is left here: 1200 has digits 12 and e 4,
    // and gets two zeros.
    if (e >= n) {
        out += d.digits;
        out.append(static_cast<std::size_t>(e - n), '0');
    } else if (e == 0) {
        out += "0.";
        out += d.digits;
    } else if (e > 0 && e <= 7) {
        // 12.5 has digits 125 and e 2, so two digits go before the point.
        out.append(d.digits, 0, static_cast<std::size_t>(e));
        out.push_back('.');
        out.append(d.digits, static_cast<std::size_t>(e));
    } else {
        num::appendExponentForm(out, d);
    }
}

void Writer::beforeValue() {
    // The key has already settled the comma of its member, so the value after it must not add one.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!needComma_.empty()) {
        if (needComma_.back()) out_.push_back(',');
        needComma_.back() = true;
    }
}

void Writer::beginObject() {
    beforeValue();
    out_.push_back('{');
    needComma_.push_back(false);
}

void Writer::endObject() {
    out_.push_back('}');
    needComma_.pop_back();
}

void Writer::beginArray() {
    beforeValue();
    out_.push_back('[');
    needComma_.push_back(false);
}

void Writer::endArray() {
    out_.push_back(']');
    needComma_.pop_back();
}

void Writer::key(std::string_view name) {
    beforeValue();
    appendString(out_, name);
    out_.push_back(':');
    afterKey_ = true;
}

void Writer::string(std::string_view value) {
    beforeValue();
    appendString(out_, value);
}

void Writer::number(double value) {
    beforeValue();
    appendDouble(out_, value);
}

void Writer::null() {
    beforeValue();
    out_ += "null";
}

}  // namespace kelvaran::json
