#include "lib/text/quoted.hpp"

#include "lib/text/utf8.hpp"

#include <array>
#include <charconv>

namespace kelvaran::text {

namespace {

constexpr std::array<std::string_view, 32> controlEscapes = {
    "\\NUL", "\\SOH", "\\STX", "\\ETX", "\\EOT", "\\ENQ", "\\ACK", "\\a",
    "\\b",   "\\t",   "\\n",   "\\v",   "\\f",   "\\r",   "\\SO",  "\\SI",
    "\\DLE", "\\DC1", "\\DC2", "\\DC3", "\\DC4", "\\NAK", "\\SYN", "\\ETB",
    "\\CAN", "\\EM",  "\\SUB", "\\ESC", "\\FS",  "\\GS",  "\\RS",  "\\US"};

// What the previous character left behind that the next one may have to be separated from.
enum class Pending { Nothing, DecimalEscape, ShiftOut };

// Writes the characters of a literal one at a time, remembering whether the last escape needs
// "\&" before the next character.
class LiteralWriter {
public:
    explicit LiteralWriter(std::string& out) : out_(out) { out_.push_back('"'); }

    void put(char32_t c) {
        if (pending_ == Pending::DecimalEscape && c >= U'0' && c <= U'9') out_.append("\\&");
        if (pending_ == Pending::ShiftOut && c == U'H') out_.append("\\&");
        pending_ = Pending::Nothing;
        if (c >= 0x20 && c < 0x7F) {
            if (c == U'"' || c == U'\\') out_.push_back('\\');
            out_.push_back(static_cast<char>(c));
        } else if (c < 0x20) {
            out_.append(controlEscapes[c]);
            if (c == 0x0E) pending_ = Pending::ShiftOut;
        } else if (c == 0x7F) {
            out_.append("\\DEL");
        } else {
            char digits[16];
            const auto end = std::to_chars(digits, digits + sizeof digits,
                                           static_cast<std::uint32_t>(c)).ptr;
            out_.push_back('\\');
            out_.append(digits, end);
            pending_ = Pending::DecimalEscape;
        }
    }

    // A run of ASCII characters that need no escape (no quote, backslash or control).
    void putPlain(std::string_view run) {
        if (run.empty()) return;
        put(static_cast<unsigned char>(run.front()));
        out_.append(run.substr(1));
    }

    void finish() { out_.push_back('"'); }

private:
    std::string& out_;
    Pending pending_ = Pending::Nothing;
};

bool isPlain(unsigned char b) { return b >= 0x20 && b < 0x7F && b != '"' && b != '\\'; }

// Walks `bytes`, handing runs of plain ASCII over whole and every other character through
// `next`, which decodes one character and moves the position.
template <class Next>
void writeLiteral(std::string& out, std::string_view bytes, Next next) {
    out.reserve(out.size() + bytes.size() + 2);
    LiteralWriter writer(out);
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = pos;
        while (end < bytes.size() && isPlain(static_cast<unsigned char>(bytes[end]))) ++end;
        writer.putPlain(bytes.substr(pos, end - pos));
        pos = end;
        if (pos < bytes.size()) writer.put(next(bytes, pos));
    }
    writer.finish();
}

}  // namespace

void appendQuotedLiteral(std::string& out, std::string_view utf8) {
    writeLiteral(out, utf8, [](std::string_view s, std::size_t& pos) { return decodeNext(s, pos); });
}

void appendQuotedBytes(std::string& out, std::string_view bytes) {
    writeLiteral(out, bytes, [](std::string_view s, std::size_t& pos) {
        return static_cast<char32_t>(static_cast<unsigned char>(s[pos++]));
    });
}

std::string quotedLiteral(std::string_view utf8) {
    std::string out;
    appendQuotedLiteral(out, utf8);
    return out;
}

std::string quotedBytes(std::string_view bytes) {
    std::string out;
    appendQuotedBytes(out, bytes);
    return out;
}

std::string quotedCodePoints(std::u32string_view codePoints) {
    std::string out;
    out.reserve(codePoints.size() + 2);
    LiteralWriter writer(out);
    for (char32_t c : codePoints) writer.put(c);
    writer.finish();
    return out;
}

}  // namespace kelvaran::text
