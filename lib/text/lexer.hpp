#pragma once
// A small reader of tokens over a sequence of code points: white space, identifiers, single
// punctuation characters and unsigned decimal numbers. The readers of report types and of key
// debug texts are built from it.

#include <cstddef>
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

}  // namespace kelvaran::text
