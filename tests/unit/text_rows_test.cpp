// Rows of texts in one chunked buffer: what goes in comes out, whatever the rows' lengths, NULLs
// and sizes, also across chunks, after moving and while draining.

#include "lib/pg/text_rows.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kelvaran::pg
