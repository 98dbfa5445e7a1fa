/*
 * Pins down two ways of turning stored values into text. valuesDebugText writes a whole list with
 * the kind of each value, while valueToText reads a single value as a text column and answers with
 * either the text or an error message. Both run as parameterized suites over a table of cases, so
 * a new case needs only a new row. A last test covers equality and kind names.
 */
#include "lib/persist/value.hpp"

#include <gtest/gtest.h>

using namespace kelvaran::persist;

namespace {

struct DebugCase {
    Values values;
    std::string debug;
};

class ValuesDebugText : public testing::TestWithParam<DebugCase> {};

TEST_P(ValuesDebugText, WritesKindAndContent) {
    EXPECT_EQ(valuesDebugText(GetParam().values), GetParam().debug);
}

// Negative numbers stand in parentheses, so Int64 -5 becomes "Int64 (-5)". Bytes outside ASCII are
// escaped in decimal: 0xc3 0xa9 gives \195\169. mpq_class does not reduce -2/6 by itself, so the
// expected -1/3 needs a reduction before the text is written. The last field of TimeOfDay counts
// picoseconds, which makes 500'000'000'000 half a second.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValuesDebugText,
    testing::Values(
        DebugCase{{}, "[]"},
        DebugCase{{Text{"x"}, Int64{7}}, R"([Text "x",Int64 7])"},
        DebugCase{{Text{"Sales"}, Text{"select 1"}, Text{"progress"}},
                  R"([Text "Sales",Text "select 1",Text "progress"])"},
        DebugCase{{Text{"a\r\nb"}}, R"([Text "a\r\nb"])"},
        DebugCase{{Text{"say \"hi\"\n"}}, R"([Text "say \"hi\"\n"])"},
        DebugCase{{Int64{-5}, Int64{0}}, "[Int64 (-5),Int64 0]"},
        DebugCase{{Int64{INT64_MIN}}, "[Int64 (-9223372036854775808)]"},
        DebugCase{{Null{}}, "[Null]"},
        DebugCase{{ByteString{"\xc3\xa9"}}, R"([ByteString "\195\169"])"},
        DebugCase{{Double{1.5}, Double{-0.25}}, "[Double 1.5,Double (-0.25)]"},
        DebugCase{{Rational{mpq_class(-2, 6)}}, "[Rational (-1/3)]"},
        DebugCase{{Boolean{true}}, "[Boolean true]"},
        DebugCase{{Date{2024, 2, 9}}, "[Date 2024-02-09]"},
        DebugCase{{TimeOfDay{7, 5, 3, 500'000'000'000}}, "[TimeOfDay 07:05:03.5]"},
        DebugCase{{UtcTimestamp{{2024, 2, 9}, {7, 5, 3, 0}}}, "[Timestamp 2024-02-09T07:05:03Z]"},
        DebugCase{{List{{Int64{1}, Null{}}}}, "[List [Int64 1,Null]]"},
        DebugCase{{Map{{{"name", Value{Text{"a"}}}, {"n", Value{Int64{-1}}}}}},
                  R"([Map [("name",Text "a"),("n",Int64 (-1))]])"},
        DebugCase{{ObjectId{"\x01"}, BackendSpecific{"x"}},
                  R"([ObjectId "\SOH",BackendSpecific "x"])"}));

struct TextCase {
    Value value;
    std::expected<std::string, std::string> text;
};

class ValueToText : public testing::TestWithParam<TextCase> {};

TEST_P(ValueToText, ReadsTextColumns) { EXPECT_EQ(valueToText(GetParam().value), GetParam().text); }

// An empty text is a valid result, whereas Null is an error. Bytes that are not UTF-8 do not fail:
// 0xff is replaced by U+FFFD, the bytes ef bf bd.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueToText,
    testing::Values(
        TextCase{Text{"table"}, "table"},
        TextCase{Text{""}, ""},
        TextCase{ByteString{"caf\xc3\xa9"}, "caf\xc3\xa9"},
        TextCase{ByteString{"a\xff"}, "a\xef\xbf\xbd"},
        TextCase{Int64{-42}, "-42"},
        TextCase{Double{2.5}, "2.5"},
        TextCase{Boolean{false}, "false"},
        TextCase{Null{}, std::unexpected<std::string>("Unexpected null")},
        TextCase{List{}, std::unexpected<std::string>("Cannot convert List to Text")},
        TextCase{Map{}, std::unexpected<std::string>("Cannot convert Map to Text")},
        TextCase{ObjectId{"1"}, std::unexpected<std::string>("Cannot convert ObjectId to Text")},
        TextCase{BackendSpecific{"1"},
                 std::unexpected<std::string>("Cannot convert BackendSpecific to Text")}));

TEST(StoredValue, KindsCompareByKindAndContent) {
    EXPECT_EQ(Value{Text{"a"}}, Value{Text{"a"}});
    // The same content under another kind is a different value.
    EXPECT_NE(Value{Text{"a"}}, Value{ByteString{"a"}});
    EXPECT_NE(Value{Int64{1}}, Value{Int64{2}});
    EXPECT_EQ(Value{List{{Value{Null{}}}}}, Value{List{{Value{Null{}}}}});
    EXPECT_EQ(kindName(Value{Null{}}), "Null");
}

}  // namespace
