#include "lib/text/lexer.hpp"

#include "lib/text/chars.hpp"

namespace kelvaran::text {

void Lexer::skipWhiteSpace() {
    while (pos_ < input_.size() && isWhiteSpace(input_[pos_])) ++pos_;
}

std::optional<std::u32string_view> Lexer::identifier() {
    if (atEnd() || !isIdentifierStart(input_[pos_])) return std::nullopt;
    const std::size_t start = pos_++;
    while (pos_ < input_.size() && isIdentifierPart(input_[pos_])) ++pos_;
    return input_.substr(start, pos_ - start);
}

bool Lexer::word(std::u32string_view expected) {
    const std::size_t start = pos_;
    const auto token = identifier();
    if (token && *token == expected) return true;
    pos_ = start;
    return false;
}

bool Lexer::punctuation(char32_t c) {
    if (atEnd() || input_[pos_] != c) return false;
    ++pos_;
    return true;
}

std::u32string_view Lexer::digits() {
    const std::size_t start = pos_;
    while (pos_ < input_.size() && input_[pos_] >= U'0' && input_[pos_] <= U'9') ++pos_;
    return input_.substr(start, pos_ - start);
}

}  // namespace kelvaran::text
