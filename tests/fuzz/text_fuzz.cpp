// libFuzzer target for the readers and writers of outside text: the report type reader and the
// form-field parser, and the quoted literal of texts and byte strings. Build and run it as
// tests/fuzz/README.md shows.

#include "lib/text/quoted.hpp"
#include "lib/text/utf8.hpp"
#include "reports/report_type.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

using namespace kelvaran;

// Aborts instead of returning, since libFuzzer reports an abort as a crash; unlike assert, it also
// works with NDEBUG.
void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

// An independent reader of quoted literals: every escape is read greedily, as a reader of
// such literals does, so a missing "\&" shows up as a different text.
std::u32string unquote(std::string_view literal) {
    // The index of a name is its character code, 0 for "NUL" to 31 for "US"; only "DEL", at index
    // 32, differs. Keep the order.
    constexpr std::array<std::string_view, 33> names = {
        "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT", "LF",
        "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
        "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US",  "DEL"};
    // The length is tested first: front() and back() need a non-empty text, and a lone quote would
    // pass as both ends.
    check(literal.size() >= 2 && literal.front() == '"' && literal.back() == '"', "enclosed");
    literal = literal.substr(1, literal.size() - 2);
    std::u32string out;
    for (std::size_t i = 0; i < literal.size();) {
        const char c = literal[i++];
        // Bytes from 0x80 up fail whether char is signed (they are negative) or unsigned (they are
        // too large).
        check(c >= 0x20 && c < 0x7F, "printable ASCII only");
        if (c == '"') check(false, "bare quote inside");
        if (c != '\\') {
            out.push_back(static_cast<char32_t>(c));
            continue;
        }
        check(i < literal.size(), "escape at the end");
        // Only looked at, not consumed, so that the digit loop starts with this character.
        const char e = literal[i];
        if (e >= '0' && e <= '9') {
            std::uint64_t n = 0;
            // Takes all the digits it can: code 1 followed by the character "2" must be written
            // "\1\&2", as "\12" reads as 12. The bound on n ends the loop long before the sum
            // could overflow.
            while (i < literal.size() && literal[i] >= '0' && literal[i] <= '9' && n < 0x110000)
                n = n * 10 + static_cast<std::uint64_t>(literal[i++] - '0');
            check(n < 0x110000, "decimal escape in range");
            out.push_back(static_cast<char32_t>(n));
            continue;
        }
        ++i;
        switch (e) {
        // Stands for no character; it only separates, as in "\SO\&H", which would otherwise read
        // as "\SOH".
        case '&': continue;
        case '"': out.push_back(U'"'); continue;
        case '\\': out.push_back(U'\\'); continue;
        case 'a': out.push_back(7); continue;
        case 'b': out.push_back(8); continue;
        case 't': out.push_back(9); continue;
        case 'n': out.push_back(10); continue;
        case 'v': out.push_back(11); continue;
        case 'f': out.push_back(12); continue;
        case 'r': out.push_back(13); continue;
        default: break;
        }
        // A control name, the longest one that matches ("SOH" before "SO").
        --i;
        // An index of names.size() means that no name has matched yet.
        std::size_t best = names.size(), bestLength = 0;
        for (std::size_t k = 0; k < names.size(); ++k)
            if (literal.substr(i, names[k].size()) == names[k] && names[k].size() > bestLength) {
                best = k;
                bestLength = names[k].size();
            }
        check(best != names.size(), "known escape");
        out.push_back(best == 32 ? 0x7F : static_cast<char32_t>(best));
        i += bestLength;
    }
    return out;
}

// Reads the same bytes back in two ways: 0xC3 0xA9 is the one character 0xE9 in the text literal,
// but the two codes 195 and 169 in the byte literal.
void checkLiterals(std::string_view bytes) {
    check(unquote(text::quotedLiteral(bytes)) == text::decodeUtf8(bytes), "text literal reads back");
    std::u32string asCodes;
    // Going through unsigned char keeps 0xE9 at 233, where a signed char would turn into a huge
    // code.
    for (unsigned char b : bytes) asCodes.push_back(b);
    check(unquote(text::quotedBytes(bytes)) == asCodes, "byte literal reads back");
    check(text::encodeUtf8(text::decodeUtf8(bytes)) == text::toValidUtf8(bytes), "decoders agree");
}

// Holds the readers of a report type against each other: the one that reads from a position, the
// form-field parser and the reader of stored text.
void checkReportType(std::string_view bytes) {
    const std::u32string input = text::decodeUtf8(bytes);
    // The position at the very end is included; the reader must find nothing there, as no reading
    // could satisfy the check.
    for (std::size_t start = 0; start <= input.size(); ++start) {
        const auto reading = reports::readReportType(input, start);
        if (reading) check(reading->end > start && reading->end <= input.size(), "reading in range");
    }
    // This reading may stop before the end of the input; the parser must accept exactly those that
    // reach it.
    const auto whole = reports::readReportType(input);
    const auto parsed = reports::parseReportTypeParam(bytes);
    check(parsed.has_value() == (whole && whole->end == input.size()), "parse takes whole readings");
    if (parsed) {
        check(whole->type == *parsed, "parse gives the reading");
        // Space before the parenthesis and a tab inside it are accepted, while a space after the
        // type, tested next, is not.
        const std::string wrapped = " (" + std::string(bytes) + "\t)";
        check(reports::parseReportTypeParam(wrapped) == parsed, "parentheses keep the type");
        check(!reports::parseReportTypeParam(std::string(bytes) + " "), "trailing space fails");
        // The text written for a type must parse back to that same type.
        check(reports::parseReportTypeParam(reports::reportTypeText(*parsed)) == parsed, "word");
    }
    const auto stored = reports::reportTypeFromPersist(persist::Text{std::string(bytes)});
    // Unlike the form field, stored text may have something after the type, so only the presence
    // of a reading is compared.
    check(stored.has_value() == whole.has_value(), "stored text read from its start");
    if (!stored) check(stored.error() == "Invalid ReportType: " + std::string(bytes), "text unchanged");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkLiterals(bytes);
    if (size <= 256) checkReportType(bytes);  // the reader is run from every start position
    return 0;
}
