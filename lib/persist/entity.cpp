#include "lib/persist/entity.hpp"

namespace kelvaran::persist {

std::string showStoreKey(int precedence, StoreKey key) {
    std::string text = "StoreKey {unStoreKey = " + std::to_string(key.unStoreKey) + "}";
    return precedence >= 11 ? "(" + text + ")" : text;
}

}  // namespace kelvaran::persist
