/*
 * Counts claimed bytes in one shared atomic, which claims raise and lower without a lock.
 */
#include "lib/http/body_budget.hpp"

namespace kelvaran::http {

bool BodyBudget::Claim::cover(std::size_t bytes) {
    if (bytes <= bytes_) return true;
    const std::size_t more = bytes - bytes_;
    std::size_t used = budget_->used_.load(std::memory_order_relaxed);
    do {
        // Subtracting from the limit cannot overflow as a sum could: limit 100, used 70, more 40
        // fails, since 40 > 30.
        if (used > budget_->limit_ || more > budget_->limit_ - used) return false;
    } while (!budget_->used_.compare_exchange_weak(used, used + more, std::memory_order_relaxed));
    bytes_ = bytes;
    return true;
}

void BodyBudget::Claim::release() {
    if (bytes_ == 0) return;
    budget_->used_.fetch_sub(bytes_, std::memory_order_relaxed);
    bytes_ = 0;
}

}  // namespace kelvaran::http
