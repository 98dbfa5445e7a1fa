// Rows of texts in one chunked buffer: what goes in comes out, whatever the rows' lengths, NULLs
// and sizes, also across chunks, after moving and while draining.

#include "lib/pg/text_rows.hpp"

#include <gtest/gtest.h>

#include <string>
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

}  // namespace
}  // namespace kelvaran::pg
