#include "lib/pg/fetch_plan.hpp"

#include <algorithm>
#include <bit>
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
    } else if (wholeBytes > rowByRowLimit) {
        std::uint64_t expected = key;
        slot.compare_exchange_strong(expected, 0, std::memory_order_relaxed);
    }
}

std::size_t FetchPlan::wholeResultBytes(std::size_t rows, std::size_t columns, std::size_t textBytes) {
    // libpq's sizes on a 64-bit system: its result record with the first block (which holds the
    // column descriptions), its blocks and their heads, the length and pointer of a cell, and the
    // size from which an allocation gets memory of its own.
    constexpr std::size_t resultRecord = 2264;
    constexpr std::size_t block = 2048;
    constexpr std::size_t blockHead = 8;
    constexpr std::size_t cellEntry = 16;
    constexpr std::size_t ownMemory = 1024;
    constexpr std::size_t alignmentPadding = 4;  // on average, before each row's cell entries
    if (rows == 0) return resultRecord;
    const std::size_t pointers = sizeof(void*) * std::max<std::size_t>(128, std::bit_ceil(rows));
    const std::size_t cells = rows * columns;
    const std::size_t entries = columns * cellEntry;
    const std::size_t averageText = cells == 0 ? 0 : textBytes / cells + 1;
    std::size_t inBlocks = rows * (entries + alignmentPadding);
    std::size_t own = 0;
    std::size_t largestPiece = entries;
    if (averageText >= ownMemory) {
        own = textBytes + cells * (1 + blockHead);
    } else {
        inBlocks += textBytes + cells;
        largestPiece = std::max(largestPiece, averageText);
    }
    const std::size_t usedPerBlock = block - blockHead - std::min(largestPiece, ownMemory) / 2;
    const std::size_t blocks = (inBlocks + usedPerBlock - 1) / usedPerBlock;
    return resultRecord + pointers + blocks * block + own;
}

}  // namespace kelvaran::pg
