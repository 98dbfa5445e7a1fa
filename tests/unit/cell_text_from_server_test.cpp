// Cell texts made straight from the server's texts against those made through the cell value:
// numerics made with machine integers against an exact GMP fraction, on both sides of the 128-bit
// limit where the integer form gives way; date and time texts in the usual layout, which are
// their own cell text.

#include "lib/pg/cell_conv.hpp"
#include "lib/pg/cell_text_from_server.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kelvaran::pg {
namespace {

constexpr Oid numericType = types::numeric;

// The text through the exact fraction cell, the form every other report type reads.
std::expected<std::string, std::string> exactText(std::string_view text) {
    auto cell = cellFromText(numericType, text);
    if (!cell) return std::unexpected(cell.error());
    return cellText(*cell);
}

void expectSameText(const std::string& text) {
    EXPECT_EQ(cellTextFromServer(numericType, text), exactText(text)) << text;
}

TEST(NumericText, FixedTexts) {
    const std::pair<std::string, std::string> cases[] = {
        {"12.50", "25 % 2"},
        {"-1.5", "(-3) % 2"},
        {"10", "10 % 1"},
        {"0", "0 % 1"},
        {"-0.00", "0 % 1"},
        {"0.000", "0 % 1"},
        {"007.0100", "701 % 100"},
        {"-0.0625", "(-1) % 16"},
        {"0.2", "1 % 5"},
        {"1000", "1000 % 1"},
        {"18446744073709551616", "18446744073709551616 % 1"},  // 2^64
        {"-1844674407370955161.6", "(-9223372036854775808) % 5"},
        {"99999999999999999999999999999999999999", "99999999999999999999999999999999999999 % 1"},
        {"0." + std::string(37, '0') + "1", "1 % 1" + std::string(38, '0')},
        {"142.85714285714285714286", "7142857142857142857143 % 50000000000000000000"},
        {"5.", "5 % 1"},
        {".5", "1 % 2"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(cellTextFromServer(numericType, text), expected) << text;
        expectSameText(text);
    }
}

TEST(NumericText, SameAsExactFraction) {
    std::vector<std::string> texts;
    // Around the 64-bit and 128-bit limits, and the 38 digits the integer form holds.
    for (const char* base :
         {"9223372036854775807", "9223372036854775808", "18446744073709551615",
          "18446744073709551616", "170141183460469231731687303715884105727",
          "340282366920938463463374607431768211455", "340282366920938463463374607431768211456",
          "99999999999999999999999999999999999999", "100000000000000000000000000000000000000",
          "12345678901234567890123456789012345678", "123456789012345678901234567890123456789"}) {
        const std::string digits(base);
        for (std::size_t point = 0; point <= digits.size(); ++point) {
            const std::string text =
                point == digits.size() ? digits : digits.substr(0, point) + "." + digits.substr(point);
            texts.push_back(text);
            texts.push_back("-" + text);
            texts.push_back(text + "000");
            texts.push_back("000" + text);
        }
    }
    // Scales around 38 places.
    for (int scale : {36, 37, 38, 39, 40}) {
        for (const char* last : {"1", "5", "25", "2", "0"}) {
            const std::string tail = std::string(static_cast<std::size_t>(scale) - std::string(last).size(), '0') + last;
            texts.push_back("0." + tail);
            texts.push_back("-7." + tail);
        }
    }
    // Random digits, lengths and points, with and without signs and padding zeros.
    std::mt19937_64 random(20161);
    for (int n = 0; n < 20000; ++n) {
        const int whole = static_cast<int>(random() % 25);
        const int fraction = static_cast<int>(random() % 25);
        std::string text = random() % 2 ? "-" : "";
        for (int k = 0; k < whole; ++k) text.push_back(static_cast<char>('0' + random() % 10));
        if (whole == 0) text.push_back('0');
        if (fraction > 0) {
            text.push_back('.');
            for (int k = 0; k < fraction; ++k) text.push_back(static_cast<char>('0' + random() % 10));
        }
        texts.push_back(text);
    }
    // Texts that make no numeric fail alike.
    for (const char* text : {"", "-", ".", "-.", "NaN", "Infinity", "-Infinity", "1.2.3", "1e5",
                             "+1", " 1", "1 ", "--1", "1-", "0x10", "١"}) {
        texts.push_back(text);
    }
    for (const std::string& text : texts) expectSameText(text);
}

// The quick check of the usual date and time layouts agrees with the full readers: on what makes
// a value, and on its table text, which is the text itself only where the layout is the usual one.
TEST(DateTimeText, TheUsualLayoutIsItsOwnCellText) {
    struct Case {
        Oid type;
        const char* text;
        const char* cellText;  // nullptr: makes no value
    };
    const Case cases[] = {
        {types::timestamp, "2016-03-01 14:05:09", "2016-03-01 14:05:09"},
        {types::timestamp, "2016-02-29 23:59:59.999999", "2016-02-29 23:59:59.999999"},
        {types::timestamp, "2016-03-01 14:05:09.10", "2016-03-01 14:05:09.1"},
        {types::timestamp, "2016-03-01 24:00:00", "2016-03-01 24:00:00"},
        {types::timestamp, "02016-03-01 14:05:09", "2016-03-01 14:05:09"},
        {types::timestamp, "10000-03-01 14:05:09", "10000-03-01 14:05:09"},
        {types::timestamp, "2015-02-29 00:00:00", nullptr},
        {types::timestamp, "2016-13-01 00:00:00", nullptr},
        {types::timestamp, "2016-03-01 14:60:09", nullptr},
        {types::timestamp, "2016-03-01 14:05:60", nullptr},
        {types::timestamp, "2016-03-01 14:05:09.", nullptr},
        {types::timestamp, "2016-03-01 14:05:09.5x", nullptr},
        {types::timestamp, "2016-03-01T14:05:09", nullptr},
        {types::timestamp, "2016-03-01 14:05", nullptr},
        {types::timestamp, "2016-03-01", nullptr},
        {types::date, "2000-02-29", "2000-02-29"},
        {types::date, "1900-02-29", nullptr},
        {types::date, "2016-03-01 ", nullptr},
        {types::time, "00:00:00.000001", "00:00:00.000001"},
        {types::time, "23:59:59", "23:59:59"},
        {types::time, "24:00:00", "24:00:00"},
        {types::time, "12:00:00.500", "12:00:00.5"},
        {types::time, "12:00", nullptr},
        {types::time, "12:00:00.1234567890123", "12:00:00.123456789012"},
    };
    for (const Case& c : cases) {
        const CellKind kind = cellKind(c.type);
        EXPECT_EQ(makesValue(kind, c.text), c.cellText != nullptr) << c.text;
        EXPECT_EQ(cellFromText(c.type, c.text).has_value(), c.cellText != nullptr) << c.text;
        const auto text = cellTextFromServer(c.type, c.text);
        if (c.cellText) {
            EXPECT_EQ(text, c.cellText) << c.text;
            // The quick check passes only texts that are their own table text.
            if (plainDateTimeText(kind, c.text)) EXPECT_EQ(std::string_view(c.text), c.cellText);
        } else {
            EXPECT_FALSE(text.has_value()) << c.text;
            EXPECT_FALSE(plainDateTimeText(kind, c.text)) << c.text;
        }
    }
    EXPECT_TRUE(plainDateTimeText(CellKind::Timestamp, "2016-02-29 23:59:59.999999"));
    EXPECT_TRUE(plainDateTimeText(CellKind::Date, "0900-01-02"));
    EXPECT_TRUE(plainDateTimeText(CellKind::Time, "00:00:00.000001"));
    EXPECT_FALSE(plainDateTimeText(CellKind::ZonedTimestamp, "2016-03-01 14:05:09"));
}

}  // namespace
}  // namespace kelvaran::pg
