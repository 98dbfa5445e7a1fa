#pragma once
// Rows of texts kept flat: every row's cell texts, their end offsets and their NULL marks lie
// together in one record of a text buffer that grows in fixed-size chunks. Growing never copies
// what is stored, and a reader that goes through the rows once can drop each chunk behind it, so
// a large result is never held twice. The chunks of a large buffer are mapped from the system
// one by one and unmapped when dropped, so that their memory is given back at once rather than
// kept by the allocator for later.
//
// A record is: the cell count (32 bits), each cell's end offset within the row's text (32 bits
// each), one NULL bit per cell, then the texts one after the other. Rows may differ in length.
// The server sends no row of 1 GiB or more, but the texts made from it can be longer (a numeric's
// cell text holds its digits twice): a row that the 32-bit numbers cannot hold is refused
// (addRow) rather than cut short.
//
// In the AddressSanitizer build every chunk comes from the allocator, which the sanitizer checks;
// mapped memory it cannot see.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaran::pg {

class TextRows {
public:
    // One row, valid while its rows live (and, when draining, until the visit of it returns).
    class Row {
    public:
        std::size_t size() const { return count_; }
        bool empty() const { return count_ == 0; }
        // The text of cell j; empty for a NULL.
        std::string_view operator[](std::size_t j) const {
            const std::uint32_t begin = j == 0 ? 0 : ends_[j - 1];
            return {text_ + begin, ends_[j] - begin};
        }
        // The same, checked, as a string of its own.
        std::string at(std::size_t j) const;
        bool isNull(std::size_t j) const { return (nulls_[j / 8] >> (j % 8)) & 1; }
        bool hasNull() const;
        // The number of bytes of all the row's texts.
        std::size_t textSize() const { return count_ == 0 ? 0 : ends_[count_ - 1]; }

        class iterator {
        public:
            using value_type = std::string_view;
            using difference_type = std::ptrdiff_t;
            iterator() = default;
            iterator(const Row* row, std::size_t j) : row_(row), j_(j) {}
            std::string_view operator*() const { return (*row_)[j_]; }
            iterator& operator++() {
                ++j_;
                return *this;
            }
            iterator operator++(int) {
                iterator old = *this;
                ++j_;
                return old;
            }
            bool operator==(const iterator& other) const { return j_ == other.j_; }

        private:
            const Row* row_ = nullptr;
            std::size_t j_ = 0;
        };
        iterator begin() const { return {this, 0}; }
        iterator end() const { return {this, count_}; }

        bool operator==(const Row& other) const;

    private:
        friend class TextRows;
        explicit Row(const char* record);

        std::uint32_t count_ = 0;
        const std::uint32_t* ends_ = nullptr;
        const unsigned char* nulls_ = nullptr;
        const char* text_ = nullptr;
    };

    // Where the texts of a row being added are written: write each cell's text with `cell` (or
    // mark it with `null`), in order; the texts must add up to the size given to addRow.
    class RowWriter {
    public:
        void cell(std::string_view text);
        void null();

    private:
        friend class TextRows;
        // Records the size of the cell whose text has just been written.
        void finishCell(std::size_t size);
        RowWriter(std::uint32_t* ends, unsigned char* nulls, char* text)
            : ends_(ends), nulls_(nulls), text_(text) {}
        std::uint32_t* ends_;
        unsigned char* nulls_;
        char* text_;
        std::uint32_t used_ = 0;
        std::size_t j_ = 0;
    };

    TextRows() = default;
    ~TextRows();
    TextRows(std::initializer_list<std::vector<std::string>> rows);
    TextRows(const TextRows& other);
    TextRows& operator=(const TextRows& other);
    TextRows(TextRows&& other) noexcept;
    TextRows& operator=(TextRows&& other) noexcept;

    // Adds a row of `cells` cells whose texts come to `textSize` bytes in all. Throws
    // std::length_error when that passes maxRowCells or maxRowTextSize.
    RowWriter addRow(std::size_t cells, std::size_t textSize);
    // Adds a copy of `row`.
    void addRow(const Row& row);

    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    Row operator[](std::size_t i) const { return Row(records_[i]); }
    Row at(std::size_t i) const;
    // The number of bytes of all the texts.
    std::size_t textSize() const { return textSize_; }

    class iterator {
    public:
        using value_type = Row;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(const char* const* at) : at_(at) {}
        Row operator*() const { return Row(*at_); }
        iterator& operator++() {
            ++at_;
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++at_;
            return old;
        }
        bool operator==(const iterator& other) const { return at_ == other.at_; }

    private:
        const char* const* at_ = nullptr;
    };
    iterator begin() const { return iterator(records_.data()); }
    iterator end() const { return iterator(records_.data() + records_.size()); }

    // Visits every row in order and empties the rows, dropping each chunk of the buffer as soon
    // as its last row has been visited.
    template <class Visit>
    void drain(Visit&& visit) {
        std::size_t row = 0;
        for (Chunk& chunk : chunks_) {
            for (; row < chunk.endRow; ++row) visit(Row(records_[row]));
            release(chunk);
        }
        clear();
    }

    // The rows lie in chunks, each row wholly in one. The number of chunks, and one past the
    // last row of chunk k.
    std::size_t chunkCount() const { return chunks_.size(); }
    std::size_t chunkEndRow(std::size_t k) const { return chunks_[k].endRow; }

    // Splits the chunks into at most `parts` runs of about equal rows, for work done in parts:
    // the chunk where each run begins, then the end (the chunk count).
    std::vector<std::size_t> chunkRuns(std::size_t parts) const;

    // Visits the rows of chunks [first, end) in order.
    template <class Visit>
    void forEachInChunks(std::size_t first, std::size_t end, Visit&& visit) const {
        std::size_t row = first == 0 ? 0 : chunks_[first - 1].endRow;
        for (std::size_t k = first; k < end; ++k) {
            for (; row < chunks_[k].endRow; ++row) visit(Row(records_[row]));
        }
    }

    // The same, dropping each chunk once its rows have been visited. Calls on disjoint ranges may
    // run at the same time; clear() follows once all have.
    template <class Visit>
    void drainChunks(std::size_t first, std::size_t end, Visit&& visit) {
        std::size_t row = first == 0 ? 0 : chunks_[first - 1].endRow;
        for (std::size_t k = first; k < end; ++k) {
            for (; row < chunks_[k].endRow; ++row) visit(Row(records_[row]));
            release(chunks_[k]);
        }
    }

    // Moves the rows of `other` after these, without copying their texts; `other` is left empty.
    void append(TextRows&& other);

    void clear();

    bool operator==(const TextRows& other) const;

    // The most cells and the most bytes of text in one row: the count and the cells' end offsets
    // are 32-bit numbers.
    static constexpr std::size_t maxRowCells = std::numeric_limits<std::uint32_t>::max();
    static constexpr std::size_t maxRowTextSize = std::numeric_limits<std::uint32_t>::max();

    // The size of one chunk of the text buffer; a row larger than that gets a chunk of its own.
    static constexpr std::size_t chunkSize = 64 * 1024;
    // Once the buffer holds this much, further chunks are this large and mapped from the system.
    // Rows made or read in parts hold one unfinished chunk per part, so chunks stay small.
    static constexpr std::size_t mappedChunkSize = 256 * 1024;

private:
    struct Chunk {
        char* data = nullptr;
        std::size_t size = 0;
        bool mapped = false;
        std::size_t endRow = 0;  // one past the last row whose record lies in this chunk
    };

    char* allocate(std::size_t bytes);
    static void release(Chunk& chunk);

    std::vector<Chunk> chunks_;
    std::vector<const char*> records_;  // the start of each row's record, in order
    char* free_ = nullptr;               // the unused rest of the last chunk
    std::size_t freeSize_ = 0;
    std::size_t textSize_ = 0;
    std::size_t allocated_ = 0;  // the bytes of all chunks made so far
};

}  // namespace kelvaran::pg
