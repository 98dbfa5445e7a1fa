/*
 * Reads tokens from a view of code points by moving one position forward. The single-token methods
 * leave the position alone when they fail, but the record and integer readers chain several of
 * them and may stop midway. Returned views point into the input, so its characters must outlive
 * them.
 */
#include "lib/text/lexer.hpp"

#include "lib/text/chars.hpp"

#include <limits>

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
    // The whole token is read before comparing, so expecting Key does not match the front of Keys.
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

bool readRecordStart(Lexer& lexer, std::u32string_view record, std::u32string_view field) {
    lexer.skipWhiteSpace();
    // A failure from here on keeps what was already read; to try another form, start from a copy
    // of the lexer.
    if (!lexer.word(record)) return false;
    lexer.skipWhiteSpace();
    if (!lexer.punctuation(U'{')) return false;
    lexer.skipWhiteSpace();
    if (!lexer.word(field)) return false;
    lexer.skipWhiteSpace();
    return lexer.punctuation(U'=');
}

bool readRecordEnd(Lexer& lexer) {
    lexer.skipWhiteSpace();
    return lexer.punctuation(U'}');
}

std::optional<std::int64_t> readInteger(Lexer& lexer) {
    return readParenthesised(lexer, [&]() -> std::optional<std::int64_t> {
        // The sign is read inside the parentheses, so (-7) is accepted and -(7) is not.
        const bool negative = lexer.punctuation(U'-');
        if (negative) lexer.skipWhiteSpace();
        const auto digits = lexer.digits();
        if (digits.empty()) return std::nullopt;
        // Accumulated as a negative number, whose range holds the most negative integer too.
        std::int64_t value = 0;
        constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
        for (char32_t d : digits) {
            const int digit = static_cast<int>(d - U'0');
            // Division rounds toward zero, so this is the smallest value that still has room for
            // the digit. At -922337203685477580 the limit for digit 8 is that same number, and the
            // result is exactly lowest; for digit 9 the limit ends in 579 and the input is
            // refused.
            if (value < (lowest + digit) / 10) return std::nullopt;
            value = value * 10 - digit;
        }
        if (negative) return value;
        // 9223372036854775808 without a minus sign has no positive 64-bit form, and negating
        // lowest would overflow.
        if (value == lowest) return std::nullopt;
        return -value;
    });
}

}  // namespace kelvaran::text
