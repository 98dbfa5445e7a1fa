// Rows of texts in one chunked buffer: what goes in comes out, whatever the rows' lengths, NULLs
// and sizes, also across chunks, after moving and while draining.

#include "lib/pg/text_rows.hpp"

#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVARAN_ASAN 1
#include <sanitizer/allocator_interface.h>
#include <sanitizer/asan_interface.h>
#endif
#endif

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kelvaran::pg {
namespace {

std::vector<std::vector<std::string>> texts(const TextRows& rows) {
    std::vector<std::vector<std::string>> out;
    for (const TextRows::Row row : rows) {
        auto& cells = out.emplace_back();
        for (const std::string_view cell : row) cells.emplace_back(cell);
    }
    return out;
}

TEST(TextRows, RowsOfAnyLengthNullsAndRowsLargerThanAChunk) {
    TextRows rows;
    const std::string big(TextRows::chunkSize * 2 + 3, 'b');
    const std::vector<std::vector<std::string>> expected = {
        {"1", "", "x&y"}, {}, {"short"}, {big, "after"}, {std::string(40, 'c'), "d"}};
    for (const auto& row : expected) {
        std::size_t size = 0;
        for (const auto& text : row) size += text.size();
        TextRows::RowWriter writer = rows.addRow(row.size(), size);
        for (const auto& text : row) writer.cell(text);
    }
    // Many small rows fill several chunks, beyond the size from which chunks are mapped.
    constexpr int many = 200000;
    for (int i = 0; i < many; ++i) {
        TextRows::RowWriter writer = rows.addRow(3, std::to_string(i).size() + 1);
        writer.cell(std::to_string(i));
        writer.null();
        writer.cell("z");
    }
    ASSERT_EQ(rows.size(), expected.size() + many);
    ASSERT_GT(rows.textSize(), TextRows::mappedChunkSize);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(texts(rows)[i], expected[i]) << i;
        EXPECT_FALSE(rows[i].hasNull());
    }
    const TextRows::Row last = rows[rows.size() - 1];
    EXPECT_EQ(last.at(0), std::to_string(many - 1));
    EXPECT_EQ(rows[expected.size() + 54321].at(0), "54321");
    EXPECT_TRUE(last.isNull(1));
    EXPECT_EQ(last[1], "");
    EXPECT_FALSE(last.isNull(2));
    EXPECT_TRUE(last.hasNull());
    EXPECT_EQ(rows.at(3).textSize(), big.size() + 5);
    EXPECT_THROW(rows.at(rows.size()), std::out_of_range);
    EXPECT_THROW(last.at(3), std::out_of_range);

    // A copy equals; NULL marks count in the comparison.
    TextRows copy = rows;
    EXPECT_EQ(copy, rows);
    const TextRows withoutNull{{std::to_string(many - 1), "", "z"}};
    EXPECT_FALSE(withoutNull.at(0) == last);

    // Moving leaves the source empty and usable; draining visits every row in order.
    TextRows moved = std::move(copy);
    EXPECT_TRUE(copy.empty());
    copy.addRow(1, 1).cell("n");
    EXPECT_EQ(texts(copy), (std::vector<std::vector<std::string>>{{"n"}}));
    std::size_t visited = 0;
    moved.drain([&](const TextRows::Row& row) {
        EXPECT_EQ(row, rows[visited]);
        ++visited;
    });
    EXPECT_EQ(visited, rows.size());
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(moved.textSize(), 0u);
}

// Rows made in parts: each part's chunks drained on a thread of its own, the parts' rows then
// appended in order without copying, and rows added after that.
TEST(TextRows, PartsDrainedAtOnceAndAppendedInOrder) {
    TextRows source;
    constexpr int count = 150000;  // beyond the mapped chunk size, so both kinds of chunk take part
    for (int i = 0; i < count; ++i) {
        const std::string text = std::to_string(i);
        TextRows::RowWriter writer = source.addRow(2, text.size());
        writer.cell(text);
        writer.null();
    }
    const TextRows original = source;
    ASSERT_GT(source.chunkCount(), 4u);
    const std::size_t chunks = source.chunkCount();
    const std::size_t bounds[] = {0, 1, chunks / 2, chunks - 1, chunks};
    std::vector<TextRows> parts(4);
    std::vector<std::thread> threads;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        threads.emplace_back([&, p] {
            source.drainChunks(bounds[p], bounds[p + 1], [&](const TextRows::Row& row) {
                TextRows::RowWriter writer = parts[p].addRow(1, row.textSize());
                writer.cell(row[0]);
            });
        });
    }
    for (std::thread& thread : threads) thread.join();
    source.clear();
    EXPECT_TRUE(source.empty());

    TextRows joined;
    for (TextRows& part : parts) {
        joined.append(std::move(part));
        EXPECT_TRUE(part.empty());
    }
    joined.append(TextRows{{"after"}});
    joined.addRow(1, 4).cell("last");
    ASSERT_EQ(joined.size(), static_cast<std::size_t>(count) + 2);
    for (std::size_t i = 0; i < original.size(); ++i) {
        ASSERT_EQ(joined[i][0], original[i][0]) << i;
    }
    EXPECT_EQ(joined[count].at(0), "after");
    EXPECT_EQ(joined[count + 1].at(0), "last");
    EXPECT_EQ(joined.textSize(), original.textSize() + 9);
    // The appended chunks drain as the joined rows' own.
    std::size_t visited = 0;
    joined.drain([&](const TextRows::Row&) { ++visited; });
    EXPECT_EQ(visited, static_cast<std::size_t>(count) + 2);
}

// A row's cell ends are 32-bit offsets: a row whose texts or cells would pass them is refused
// before anything is kept, with a text that says why, and the rows stay as they were.
TEST(TextRows, ARowPastTheOffsetsIsRefusedNotCutShort) {
    TextRows rows{{"a", "b"}};
    const std::pair<std::size_t, std::size_t> tooLarge[] = {
        {1, TextRows::maxRowTextSize + 1},
        {3, std::size_t{1} << 40},
        {TextRows::maxRowCells + 1, 0},
    };
    for (const auto& [cells, textSize] : tooLarge) {
        try {
            rows.addRow(cells, textSize);
            ADD_FAILURE() << cells << " cells, " << textSize << " bytes";
        } catch (const std::length_error& e) {
            EXPECT_EQ(std::string(e.what()), "a row of " + std::to_string(cells) + " cells and " +
                                                 std::to_string(textSize) +
                                                 " bytes of text is too large to keep: a row holds at most "
                                                 "4294967295 cells and 4294967295 bytes of text");
        }
    }
    EXPECT_EQ(rows, (TextRows{{"a", "b"}}));
    EXPECT_EQ(rows.textSize(), 2u);
    rows.addRow(1, 1).cell("c");
    EXPECT_EQ(texts(rows), (std::vector<std::vector<std::string>>{{"a", "b"}, {"c"}}));
}

#if KELVARAN_ASAN
// AddressSanitizer checks every chunk, those past the mapped size included: each comes from its
// allocator, which knows the chunk's size, and the byte after the chunk is poisoned.
TEST(TextRows, AddressSanitizerChecksEveryChunk) {
    TextRows rows;
    rows.addRow(1, TextRows::mappedChunkSize).cell(std::string(TextRows::mappedChunkSize, 'a'));
    // A row whose record (count, one end offset, NULL bits: 12 bytes; then the text) fills a
    // chunk of its own exactly.
    const std::size_t chunk = 2 * TextRows::mappedChunkSize;
    rows.addRow(1, chunk - 12).cell(std::string(chunk - 12, 'b'));
    ASSERT_EQ(rows.chunkCount(), 2u);
    const std::string_view cell = rows[1][0];
    const char* record = cell.data() - 12;
    EXPECT_TRUE(__sanitizer_get_ownership(record));
    EXPECT_EQ(__sanitizer_get_allocated_size(record), chunk);
    EXPECT_FALSE(__asan_address_is_poisoned(cell.data() + cell.size() - 1));
    EXPECT_TRUE(__asan_address_is_poisoned(cell.data() + cell.size()));
}
#endif

}  // namespace
}  // namespace kelvaran::pg
