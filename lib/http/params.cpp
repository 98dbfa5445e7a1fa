#include "lib/http/params.hpp"

#include "lib/text/utf8.hpp"

#include <cstdint>

namespace kelvaran::http {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The percent-decoded bytes of `text` into `out` (which is cleared first).
void percentDecode(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
}

}  // namespace

// One text: its length in base 128, low digits first, the high bit of each byte saying that
// another follows; then its bytes. The length is written once the bytes are in place, since
// making them well-formed UTF-8 can change their number.
void ParamList::append(std::string_view bytes) {
    const std::size_t start = text_.size();
    text_.push_back('\0');
    text::appendValidUtf8(text_, bytes);
    std::size_t length = text_.size() - start - 1;
    char digits[10];
    std::size_t count = 0;
    do {
        auto digit = static_cast<std::uint8_t>(length & 0x7F);
        length >>= 7;
        if (length != 0) digit |= 0x80;
        digits[count++] = static_cast<char>(digit);
    } while (length != 0);
    text_[start] = digits[0];
    if (count > 1) text_.insert(start + 1, digits + 1, count - 1);
}

void ParamList::appendEncoded(std::string_view encoded) {
    if (encoded.find_first_of("%+") == std::string_view::npos) {
        append(encoded);
        return;
    }
    percentDecode(encoded, scratch_);
    append(scratch_);
}

void ParamList::add(std::string_view name, std::string_view value) {
    append(name);
    append(value);
}

void ParamList::addEncoded(std::string_view name, std::string_view value) {
    appendEncoded(name);
    appendEncoded(value);
}

std::string_view ParamList::next(std::size_t& pos) const {
    std::size_t length = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto digit = static_cast<std::uint8_t>(text_[pos++]);
        length |= static_cast<std::size_t>(digit & 0x7F) << shift;
        if (!(digit & 0x80)) break;
    }
    std::string_view bytes(text_.data() + pos, length);
    pos += length;
    return bytes;
}

std::optional<std::string_view> ParamList::find(std::string_view name) const {
    for (std::size_t pos = 0; pos < text_.size();) {
        std::string_view candidate = next(pos);
        std::string_view value = next(pos);
        if (candidate == name) return value;
    }
    return std::nullopt;
}

}  // namespace kelvaran::http
