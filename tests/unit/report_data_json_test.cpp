/*
 * Pins, character for character, the JSON text that chart data is turned into. The first three
 * tests check the smallest pieces: numbers, timestamps and strings. The next three check whole
 * documents of ratio, progress and table data built from such pieces, and the last drives the
 * writer by hand to check its punctuation.
 */
#include "lib/json/writer.hpp"
#include "reports/report_data_json.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace kelvaran::reports {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(ChartJson, DoubleSpelling) {
    const std::pair<double, std::string> cases[] = {
        {3.0, "3"},
        {100.0, "100"},
        {-1.0, "-1"},
        {1e22, "10000000000000000000000"},
        {99999999.0, "99999999"},
        {0.5, "0.5"},
        {2.5, "2.5"},
        {0.1, "0.1"},
        {1234567.5, "1234567.5"},
        {-1234567.5, "-1234567.5"},
        {0.05, "5.0e-2"},
        {0.001234, "1.234e-3"},
        {1e-7, "1.0e-7"},
        {12345678.5, "1.23456785e7"},
        {10000000.5, "1.00000005e7"},
        {-0.05, "-5.0e-2"},
        {0.0, "0"},
        {-0.0, "0"},
        {nan, "null"},
        {inf, "null"},
        {-inf, "null"},
        {5e-324, "5.0e-324"},
        {1.7976931348623157e308, "17976931348623157" + std::string(292, '0')},
    };
    for (const auto& [value, expected] : cases) {
        std::string out;
        json::appendDouble(out, value);
        EXPECT_EQ(out, expected) << value;
    }
}

// The last number counts picoseconds: 250'000'000'000 reads .25, and 1 needs all twelve digits.
// Trailing zeros are dropped, and a zero fraction drops the point too.
TEST(ChartJson, TimestampSpelling) {
    const std::pair<ChartDateTime, const char*> cases[] = {
        {{2016, 3, 1, 14, 5, 9, 0}, "2016-03-01T14:05:09"},
        {{2016, 3, 1, 14, 5, 9, 500'000'000'000}, "2016-03-01T14:05:09.5"},
        {{2016, 3, 1, 14, 5, 9, 250'000'000'000}, "2016-03-01T14:05:09.25"},
        {{2016, 3, 1, 14, 5, 9, 1'000'000}, "2016-03-01T14:05:09.000001"},
        {{2016, 3, 1, 14, 5, 9, 1}, "2016-03-01T14:05:09.000000000001"},
        {{1000, 1, 2, 0, 0, 0, 0}, "1000-01-02T00:00:00"},
        {{9999, 12, 31, 23, 59, 59, 999'999'999'999}, "9999-12-31T23:59:59.999999999999"},
        {{999, 1, 1, 0, 0, 0, 0}, "0999-01-01T00:00:00"},
        {{0, 1, 1, 0, 0, 0, 0}, "0000-01-01T00:00:00"},
        // Other years in the expanded form that browsers read: a sign and six digits.
        {{10000, 1, 1, 0, 0, 0, 0}, "+010000-01-01T00:00:00"},
        {{294276, 12, 31, 23, 59, 59, 999'999'000'000}, "+294276-12-31T23:59:59.999999"},
        {{-1, 1, 1, 0, 0, 0, 0}, "-000001-01-01T00:00:00"},
        {{-4713, 11, 24, 12, 0, 0, 0}, "-004713-11-24T12:00:00"},
    };
    for (const auto& [time, expected] : cases) EXPECT_EQ(chartDateTimeJSONText(time), expected);
}

TEST(ChartJson, StringEscapes) {
    // "<" stays as it is: the page that embeds the text escapes it.
    std::string out;
    json::appendString(out, "q\"b\\n\nr\rt\t\x01\x1f/é<x>\x7f");
    // The expected text is split because a raw string can't hold the escape for byte 0x7f, which
    // passes through unescaped.
    EXPECT_EQ(out, R"("q\"b\\n\nr\rt\t\u0001\u001f/é<x>)" "\x7f\"");
}

TEST(ChartJson, RatioData) {
    EXPECT_EQ(reportDataToJSON(RatioData{}), R"({"rows":[]})");
    EXPECT_EQ(reportDataToJSON(RatioData{{{"a", 1.5}, {"b\"", nan}, {"", -inf}, {"d", -0.0}}}),
              R"({"rows":[{"label":"a","value":1.5},{"label":"b\"","value":null},)"
              R"({"label":"","value":null},{"label":"d","value":0}]})");
}

TEST(ChartJson, ProgressData) {
    EXPECT_EQ(reportDataToJSON(ProgressData{{"x", "y"}, {}}), R"({"labels":["x","y"],"rows":[]})");
    // Values belong to labels by position, so a NaN must keep its place as null: leaving it out
    // would move later values under the wrong labels.
    ProgressData data{{"sales", "costs"},
                      {{{2016, 3, 1, 14, 5, 9, 0}, {1.0, nan}},
                       {{2016, 3, 2, 0, 0, 0, 500'000'000'000}, {inf, 0.25}}}};
    EXPECT_EQ(reportDataToJSON(data),
              R"({"labels":["sales","costs"],"rows":[)"
              R"({"timestamp":"2016-03-01T14:05:09","values":[1,null]},)"
              R"({"timestamp":"2016-03-02T00:00:00.5","values":[null,0.25]}]})");
}

TEST(ChartJson, TableData) {
    EXPECT_EQ(reportDataToJSON(emptyTableData), R"({"columns":[],"rows":[]})");
    EXPECT_EQ(reportDataToJSON(TableData{{"a", "b"}, {{"1", "x"}, {"2", "y"}}}),
              R"({"columns":["a","b"],"rows":[["1","x"],["2","y"]]})");
}

TEST(ChartJson, WriterNesting) {
    json::Writer w;
    // The caller never asks for a comma: the writer must put one before 2 and before the second
    // array, but none after a key or an opening bracket.
    w.beginArray();
    w.beginObject();
    w.key("a");
    w.beginArray();
    w.endArray();
    w.key("b");
    w.null();
    w.endObject();
    w.number(2);
    w.beginArray();
    w.string("s");
    w.endArray();
    w.endArray();
    EXPECT_EQ(w.text(), R"([{"a":[],"b":null},2,["s"]])");
}

}  // namespace
}  // namespace kelvaran::reports
