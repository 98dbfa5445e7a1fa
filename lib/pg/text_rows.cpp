/*
 * Builds and reads rows packed as records in a list of chunks. addRow reserves a whole record
 * through allocate, writes its cell count, clears its NULL bits and returns a RowWriter that fills
 * in texts and end offsets cell by cell. Reading goes the other way: Row finds the parts of a
 * record from its cell count. records_ points straight into the chunks, so a stored chunk's memory
 * stays where it is, even when append hands it to another TextRows. Null chunk data marks memory
 * already released or handed over.
 */
#include "lib/pg/text_rows.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <new>
#include <string>
#include <utility>

#include <sys/mman.h>

namespace kelvaran::pg {

namespace {

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
constexpr std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// Whether chunks past the first few are mapped from the system; AddressSanitizer checks only
// memory from its allocator, so its build maps none.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVARAN_ROWS_UNMAPPED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(KELVARAN_ROWS_UNMAPPED)
constexpr bool mapChunks = false;
#else
constexpr bool mapChunks = true;
#endif

// The size of a record's head: the count, the end offsets and the NULL bits, kept 4-aligned so
// that the next record's numbers are aligned too.
std::size_t headSize(std::size_t cells) {
    // For 3 cells this is 16 bytes of numbers plus 1 byte of NULL bits padded to 4, so the text
    // starts at byte 20.
    return sizeof(std::uint32_t) * (1 + cells) + align4((cells + 7) / 8);
}

}  // namespace

TextRows::Row::Row(const char* record) {
    std::memcpy(&count_, record, sizeof count_);
    ends_ = reinterpret_cast<const std::uint32_t*>(record + sizeof(std::uint32_t));
    nulls_ = reinterpret_cast<const unsigned char*>(ends_ + count_);
    text_ = record + headSize(count_);
}

std::string TextRows::Row::at(std::size_t j) const {
    if (j >= count_) throw std::out_of_range("TextRows::Row::at");
    return std::string((*this)[j]);
}

bool TextRows::Row::hasNull() const {
    // Whole bytes can be tested because addRow clears the unused bits of the last one too.
    for (std::size_t b = 0; b < (count_ + 7) / 8; ++b) {
        if (nulls_[b] != 0) return true;
    }
    return false;
}

bool TextRows::Row::operator==(const Row& other) const {
    if (count_ != other.count_) return false;
    for (std::size_t j = 0; j < count_; ++j) {
        // A NULL and an empty text both read as an empty view, so the NULL marks must be compared
        // as well.
        if (isNull(j) != other.isNull(j) || (*this)[j] != other[j]) return false;
    }
    return true;
}

void TextRows::RowWriter::cell(std::string_view text) {
    // An empty view may hold a null pointer, which memcpy must not be given even for 0 bytes.
    if (!text.empty()) std::memcpy(text_ + used_, text.data(), text.size());
    finishCell(text.size());
}

void TextRows::RowWriter::null() {
    // Cell 10 is bit 2 of byte 1.
    nulls_[j_ / 8] |= static_cast<unsigned char>(1u << (j_ % 8));
    finishCell(0);
}

void TextRows::RowWriter::finishCell(std::size_t size) {
    used_ += static_cast<std::uint32_t>(size);
    // A NULL repeats the previous offset: the cells "ab", NULL, "cde" give the ends 2, 2, 5.
    ends_[j_++] = used_;
}

TextRows::TextRows(std::initializer_list<std::vector<std::string>> rows) {
    for (const auto& row : rows) {
        std::size_t size = 0;
        for (const auto& text : row) size += text.size();
        RowWriter writer = addRow(row.size(), size);
        for (const auto& text : row) writer.cell(text);
    }
}

TextRows::TextRows(const TextRows& other) {
    for (const Row row : other) addRow(row);
}

TextRows& TextRows::operator=(const TextRows& other) {
    if (this != &other) {
        // The copy is made first, so these rows stay as they were if copying throws.
        TextRows copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TextRows::~TextRows() { clear(); }

TextRows::TextRows(TextRows&& other) noexcept
    : chunks_(std::move(other.chunks_)), records_(std::move(other.records_)),
      free_(std::exchange(other.free_, nullptr)), freeSize_(std::exchange(other.freeSize_, 0)),
      textSize_(std::exchange(other.textSize_, 0)), allocated_(std::exchange(other.allocated_, 0)) {
    other.clear();
}

TextRows& TextRows::operator=(TextRows&& other) noexcept {
    if (this != &other) {
        // Chunk has no destructor, so replacing the list without this would leak the memory it
        // points to.
        clear();
        chunks_ = std::move(other.chunks_);
        records_ = std::move(other.records_);
        free_ = std::exchange(other.free_, nullptr);
        freeSize_ = std::exchange(other.freeSize_, 0);
        textSize_ = std::exchange(other.textSize_, 0);
        allocated_ = std::exchange(other.allocated_, 0);
        other.clear();
    }
    return *this;
}

char* TextRows::allocate(std::size_t bytes) {
    // A record must lie in one chunk, so when it does not fit, the rest of the current chunk stays
    // unused.
    if (bytes > freeSize_) {
        Chunk chunk;
        // The new chunk holds no row yet, so its range starts out empty; addRow moves the end on.
        chunk.endRow = records_.size();
        // With small rows, four 64 KiB chunks bring allocated_ to 256 KiB, and the fifth chunk is
        // the first large one.
        if (allocated_ < mappedChunkSize) {
            chunk.size = std::max(bytes, chunkSize);
            chunk.data = static_cast<char*>(::operator new(chunk.size));
        } else {
            const std::size_t page = 4096;
            // Rounds up to whole pages: a record of 300000 bytes gets 74 pages, 303104 bytes.
            chunk.size = (std::max(bytes, mappedChunkSize) + page - 1) / page * page;
            if constexpr (mapChunks) {
                void* at = ::mmap(nullptr, chunk.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                if (at == MAP_FAILED) throw std::bad_alloc();
                chunk.data = static_cast<char*>(at);
                chunk.mapped = true;
            } else {
                chunk.data = static_cast<char*>(::operator new(chunk.size));
            }
        }
        try {
            chunks_.push_back(chunk);
        } catch (...) {
            // The chunk is not in the list yet, so clear would not find it.
            release(chunk);
            throw;
        }
        allocated_ += chunk.size;
        free_ = chunk.data;
        freeSize_ = chunk.size;
    }
    char* at = free_;
    free_ += bytes;
    freeSize_ -= bytes;
    return at;
}

TextRows::RowWriter TextRows::addRow(std::size_t cells, std::size_t textSize) {
    // Checked before the count is narrowed to 32 bits and before any memory is reserved.
    if (cells > maxRowCells || textSize > maxRowTextSize) {
        throw std::length_error("a row of " + std::to_string(cells) + " cells and " + std::to_string(textSize) +
                                " bytes of text is too large to keep: a row holds at most " +
                                std::to_string(maxRowCells) + " cells and " + std::to_string(maxRowTextSize) +
                                " bytes of text");
    }
    const std::size_t head = headSize(cells);
    // The text is padded so that the next record starts 4-aligned.
    char* record = allocate(head + align4(textSize));
    const auto count = static_cast<std::uint32_t>(cells);
    std::memcpy(record, &count, sizeof count);
    auto* ends = reinterpret_cast<std::uint32_t*>(record + sizeof(std::uint32_t));
    auto* nulls = reinterpret_cast<unsigned char*>(ends + cells);
    // Fresh memory from operator new is not zeroed, and RowWriter::null sets bits but does not
    // clear them.
    std::memset(nulls, 0, head - sizeof(std::uint32_t) * (1 + cells));
    records_.push_back(record);
    chunks_.back().endRow = records_.size();
    textSize_ += textSize;
    return RowWriter(ends, nulls, record + head);
}

void TextRows::addRow(const Row& row) {
    // `row` may belong to this same object: it points into a chunk, which a new row does not move.
    RowWriter writer = addRow(row.size(), row.textSize());
    for (std::size_t j = 0; j < row.size(); ++j) {
        if (row.isNull(j)) {
            writer.null();
        } else {
            writer.cell(row[j]);
        }
    }
}

TextRows::Row TextRows::at(std::size_t i) const {
    if (i >= records_.size()) throw std::out_of_range("TextRows::at");
    return Row(records_[i]);
}

void TextRows::release(Chunk& chunk) {
    if (chunk.data == nullptr) return;
    if (chunk.mapped) {
        ::munmap(chunk.data, chunk.size);
    } else {
        ::operator delete(chunk.data);
    }
    chunk.data = nullptr;
}

std::vector<std::size_t> TextRows::chunkRuns(std::size_t parts) const {
    std::vector<std::size_t> bounds{0};
    for (std::size_t k = 0; k < chunks_.size() && bounds.size() < parts; ++k) {
        // Ends a run once its share of the rows is reached, multiplying instead of dividing to
        // avoid rounding. Four chunks of 10 rows in 2 parts: 10 * 2 is below 40 * 1, 20 * 2
        // reaches it, so the bounds are 0, 2, 4.
        if (chunks_[k].endRow * parts >= records_.size() * bounds.size()) bounds.push_back(k + 1);
    }
    // The last run may already end at the chunk count, which must not appear twice; without chunks
    // the result is just 0.
    if (bounds.back() != chunks_.size()) bounds.push_back(chunks_.size());
    return bounds;
}

void TextRows::append(TextRows&& other) {
    if (this == &other || other.chunks_.empty()) return;
    if (chunks_.empty()) {
        *this = std::move(other);
        return;
    }
    const std::size_t offset = records_.size();
    // Both lists get their room before a chunk changes hands, so no allocation can fail halfway
    // and leave a chunk with two owners.
    chunks_.reserve(chunks_.size() + other.chunks_.size());
    records_.reserve(records_.size() + other.records_.size());
    for (Chunk& chunk : other.chunks_) {
        chunks_.push_back(chunk);
        // After 100 rows here, a chunk that ended at row 40 of `other` ends at row 140.
        chunks_.back().endRow += offset;
        chunk.data = nullptr;  // now ours
    }
    records_.insert(records_.end(), other.records_.begin(), other.records_.end());
    // Rows added later go to the rest of the last chunk, which is now other's.
    free_ = other.free_;
    freeSize_ = other.freeSize_;
    textSize_ += other.textSize_;
    allocated_ += other.allocated_;
    // The chunks' data pointers are null by now, so this resets the lists and counters without
    // freeing what was moved.
    other.clear();
}

void TextRows::clear() {
    // Chunks that drain or drainChunks already released are skipped, since release does nothing on
    // null data.
    for (Chunk& chunk : chunks_) release(chunk);
    chunks_.clear();
    allocated_ = 0;
    records_.clear();
    // clear alone would keep the capacity of the list, which is large after many rows.
    records_.shrink_to_fit();
    free_ = nullptr;
    freeSize_ = 0;
    textSize_ = 0;
}

bool TextRows::operator==(const TextRows& other) const {
    if (size() != other.size()) return false;
    for (std::size_t i = 0; i < size(); ++i) {
        // Compares the cells, not the layout, so equal rows match however they are spread over
        // chunks.
        if (!((*this)[i] == other[i])) return false;
    }
    return true;
}

}  // namespace kelvaran::pg
