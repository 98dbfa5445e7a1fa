#include "lib/pg/fetch_plan.hpp"

#include <functional>

namespace kelvaran::pg {

namespace {

std::uint64_t marked(std::string_view sql) { return std::hash<std::string_view>{}(sql) | 1; }

}  // namespace

FetchMode FetchPlan::modeFor(std::string_view sql) const {
    const std::uint64_t key = marked(sql);
    return slots_[key / 2 % slotCount].load(std::memory_order_relaxed) == key ? FetchMode::Whole
                                                                              : FetchMode::RowByRow;
}

void FetchPlan::record(std::string_view sql, std::size_t wholeBytes) {
    const std::uint64_t key = marked(sql);
    std::atomic<std::uint64_t>& slot = slots_[key / 2 % slotCount];
    if (wholeBytes <= wholeLimit) {
        slot.store(key, std::memory_order_relaxed);
    } else {
        std::uint64_t expected = key;
        slot.compare_exchange_strong(expected, 0, std::memory_order_relaxed);
    }
}

std::size_t FetchPlan::wholeResultBytes(std::size_t rows, std::size_t columns, std::size_t textBytes) {
    return rows * sizeof(void*) + rows * columns * (2 * sizeof(void*) + 1) + textBytes;
}

}  // namespace kelvaran::pg
