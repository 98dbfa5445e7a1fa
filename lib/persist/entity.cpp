/*
 * Spells a row key as debug text and reads such text back through the lexer.
 */
#include "lib/persist/entity.hpp"

namespace kelvaran::persist {

std::string showStoreKey(int precedence, StoreKey key) {
    std::string text = "StoreKey {unStoreKey = " + std::to_string(key.unStoreKey) + "}";
    return precedence >= 11 ? "(" + text + ")" : text;
}

std::optional<StoreKey> readStoreKey(text::Lexer& lexer) {
    return text::readParenthesised(lexer, [&]() -> std::optional<StoreKey> {
        if (!text::readRecordStart(lexer, U"StoreKey", U"unStoreKey")) return std::nullopt;
        const auto key = text::readInteger(lexer);
        // The number counts only once the end of the record has been read too, so text cut off
        // after it gives no key.
        if (!key || !text::readRecordEnd(lexer)) return std::nullopt;
        return StoreKey{*key};
    });
}

}  // namespace kelvaran::persist
