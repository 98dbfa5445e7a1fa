#pragma once
// A small reader of tokens over a sequence of code points: white space, identifiers, single
// punctuation characters and unsigned decimal numbers. The readers of report types and of key
// debug texts are built from it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvaran::text {

class Lexer {
public:
    Lexer(std::u32string_view input, std::size_t pos = 0) : input_(input), pos_(pos) {}

    std::size_t position() const { return pos_; }
    bool atEnd() const { return pos_ >= input_.size(); }
    std::optional<char32_t> peek() const {
        return atEnd() ? std::nullopt : std::optional<char32_t>(input_[pos_]);
    }

    // Skips a run (possibly empty) of white space.
    void skipWhiteSpace();

    // Reads one whole identifier token; without one nothing is consumed.
    std::optional<std::u32string_view> identifier();

    // Reads the identifier token and checks that it is exactly `word`.
    bool word(std::u32string_view word);

    // Reads the one character `c`.
    bool punctuation(char32_t c);

    // Reads a run of ASCII digits; empty when there are none.
    std::u32string_view digits();

private:
    std::u32string_view input_;
    std::size_t pos_;
};

// Reads `inner` inside any number of enclosing parentheses, each of them allowed to follow
// white space: ws "(" ... inner ... ws ")". The parentheses are counted rather than recursed
// over, so deep nesting costs no stack. On failure the position is unspecified.
template <class Inner>
auto readParenthesised(Lexer& lexer, Inner inner) -> decltype(inner()) {
    std::size_t depth = 0;
    for (;;) {
        lexer.skipWhiteSpace();
        if (!lexer.punctuation(U'(')) break;
        ++depth;
    }
    auto result = inner();
    if (!result) return result;
    for (; depth > 0; --depth) {
        lexer.skipWhiteSpace();
        if (!lexer.punctuation(U')')) return decltype(inner()){};
    }
    return result;
}

// The start of a one-field record in a debug text, "Record {field =", white space allowed
// before each token.
bool readRecordStart(Lexer& lexer, std::u32string_view record, std::u32string_view field);

// The end of a record, white space and "}".
bool readRecordEnd(Lexer& lexer);

// A signed 64-bit integer in decimal, possibly in parentheses: "7", "-7", "(-7)", "- 7".
std::optional<std::int64_t> readInteger(Lexer& lexer);

}  // namespace kelvaran::text
