/*
 * Checks the word form of a report type at each border it crosses: request parameter, database
 * value and JSON. The borders differ in strictness. A parameter must be one whole reading, with
 * leading space and balanced parentheses allowed; a stored value need only begin with such a
 * reading; JSON must hold the bare word exactly. The reader that works from a position and the
 * comma-separated list are tested directly as well.
 */
#include "reports/report_type.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <gtest/gtest.h>

using namespace kelvaran::reports;
using kelvaran::persist::Value;
namespace persist = kelvaran::persist;

namespace {

// Same order as the expected words in the first test, which pairs the two by index.
constexpr ReportType allTypes[] = {ReportType::Table, ReportType::Progress, ReportType::Ratio};

TEST(ReportType, EachWordReadsBackThroughEveryOutsideForm) {
    const char* expected[] = {"table", "progress", "ratio"};
    for (std::size_t i = 0; i < 3; ++i) {
        const ReportType type = allTypes[i];
        EXPECT_EQ(reportTypeText(type), expected[i]);
        EXPECT_EQ(parseReportTypeParam(reportTypeText(type)), type);
        EXPECT_EQ(reportTypeToPersist(type), Value{persist::Text{expected[i]}});
        EXPECT_EQ(reportTypeFromPersist(reportTypeToPersist(type)), type);
        EXPECT_EQ(reportTypeToJSON(type), boost::json::value(expected[i]));
        EXPECT_EQ(reportTypeFromJSON(reportTypeToJSON(type)), type);
    }
    EXPECT_EQ(reportTypeSqlType(), persist::SqlType::Text);
}

struct ParamCase {
    std::string text;
    std::optional<ReportType> type;
};

class ParseParam : public testing::TestWithParam<ParamCase> {};

TEST_P(ParseParam, AcceptsExactlyOneWholeReading) {
    const auto result = parseReportTypeParam(GetParam().text);
    if (GetParam().type) {
        // Has to stop here on a failure, since the next line dereferences the result.
        ASSERT_TRUE(result.has_value()) << GetParam().text;
        EXPECT_EQ(*result, *GetParam().type);
    } else {
        EXPECT_FALSE(result.has_value()) << GetParam().text;
    }
}

// White space may come before a token but not end the input: a space before a closing parenthesis
// passes, "table " fails. The word ends only where no letter, digit, underscore, apostrophe or
// combining mark follows, so "table1" is a different word, whereas "table)" is the right word with
// text left over. Both are refused here.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseParam,
    testing::Values(
        ParamCase{"table", ReportType::Table},
        ParamCase{"progress", ReportType::Progress},
        ParamCase{"ratio", ReportType::Ratio},
        ParamCase{"  \t\nratio", ReportType::Ratio},
        ParamCase{"\u00a0\u2003\u3000table", ReportType::Table},  // no-break and Zs spaces
        ParamCase{"(table)", ReportType::Table},
        ParamCase{" ( (\tprogress ) \n)", ReportType::Progress},
        ParamCase{"((((((((((ratio))))))))))", ReportType::Ratio},
        ParamCase{"", std::nullopt},
        ParamCase{"   ", std::nullopt},
        ParamCase{"table ", std::nullopt},
        ParamCase{"table\n", std::nullopt},
        ParamCase{"table,", std::nullopt},
        ParamCase{"table)", std::nullopt},
        ParamCase{"(table", std::nullopt},
        ParamCase{"(table))", std::nullopt},
        ParamCase{"()", std::nullopt},
        ParamCase{"Table", std::nullopt},
        ParamCase{"TABLE", std::nullopt},
        ParamCase{"tables", std::nullopt},
        ParamCase{"table1", std::nullopt},
        ParamCase{"table_", std::nullopt},
        ParamCase{"table'", std::nullopt},
        ParamCase{"table\u00e9", std::nullopt},   // a non-ASCII letter continues the word
        ParamCase{"table\u0301", std::nullopt},   // so does a combining mark
        ParamCase{"\u0085table", std::nullopt},   // U+0085 is no white space here
        ParamCase{"\u200btable", std::nullopt},   // nor the zero-width space
        ParamCase{"1table", std::nullopt},
        ParamCase{"\"table\"", std::nullopt},
        ParamCase{"tab\xffle", std::nullopt},
        ParamCase{"table table", std::nullopt}));

// A reader that called itself once per parenthesis would need a million stack frames. The second
// call lacks one closing parenthesis, so the depth has to be counted exactly.
TEST(ParseParam, DeepNestingNeedsNoStack) {
    const std::size_t depth = 1'000'000;
    EXPECT_EQ(parseReportTypeParam(std::string(depth, '(') + "table" + std::string(depth, ')')),
              ReportType::Table);
    EXPECT_FALSE(parseReportTypeParam(std::string(depth, '(') + "table" +
                                      std::string(depth - 1, ')')));
}

// Positions count code points, and the end is one past the last character read. From 1, the
// reading skips two spaces, takes "(ratio)" at 3 to 9 and ends at 10; from 0 it meets the x and
// fails.
TEST(ReadReportType, StopsRightAfterTheReading) {
    const std::u32string input = U"x  (ratio) rest";
    EXPECT_EQ(readReportType(input, 1), (ReportTypeReading{ReportType::Ratio, 10}));
    EXPECT_EQ(readReportType(input, 0), std::nullopt);
    EXPECT_EQ(readReportType(U"table  ", 0), (ReportTypeReading{ReportType::Table, 5}));
    EXPECT_EQ(readReportType(U"", 0), std::nullopt);
    EXPECT_EQ(readReportType(U"table", 5), std::nullopt);
}

// Each piece between commas follows the parameter rules, which is why a space after a comma is
// fine and one before it isn't. An empty text counts as one empty piece and fails, as does the
// piece after a trailing comma.
TEST(ParseParamList, ReadsEveryPieceInOrderAndStopsAtTheFirstFailure) {
    EXPECT_EQ(parseReportTypeParamList("table,(ratio), progress"),
              (std::vector{ReportType::Table, ReportType::Ratio, ReportType::Progress}));
    EXPECT_EQ(parseReportTypeParamList("ratio"), std::vector{ReportType::Ratio});
    EXPECT_FALSE(parseReportTypeParamList(""));
    EXPECT_FALSE(parseReportTypeParamList("table,"));
    EXPECT_FALSE(parseReportTypeParamList(",table"));
    EXPECT_FALSE(parseReportTypeParamList("table ,ratio"));
    EXPECT_EQ(parseReportTypeParamList("table,nope").error(), parseReportTypeParam("nope").error());
}

struct PersistCase {
    Value stored;
    // Holds either the type or the exact error text, so the wording is compared too.
    std::expected<ReportType, std::string> result;
};

class FromPersist : public testing::TestWithParam<PersistCase> {};

TEST_P(FromPersist, ReadsTheStartOfTheStoredText) {
    EXPECT_EQ(reportTypeFromPersist(GetParam().stored), GetParam().result);
}

std::unexpected<std::string> failure(std::string text) { return std::unexpected(std::move(text)); }

// The word must still end properly: "ratio and more words" passes, "tablex" doesn't. The message
// repeats the stored text, spaces included, but a byte that isn't valid UTF-8 becomes U+FFFD,
// three bytes in the expected text. A number is turned into text and then fails as a word, while
// null, lists and maps already fail at that conversion, with other messages.
INSTANTIATE_TEST_SUITE_P(
    Cases, FromPersist,
    testing::Values(
        PersistCase{persist::Text{"progress"}, ReportType::Progress},
        PersistCase{persist::Text{"ratio and more words"}, ReportType::Ratio},
        PersistCase{persist::Text{"table)"}, ReportType::Table},
        PersistCase{persist::Text{" (table) x"}, ReportType::Table},
        PersistCase{persist::ByteString{"progress"}, ReportType::Progress},
        PersistCase{persist::Text{"tablex"}, failure("Invalid ReportType: tablex")},
        PersistCase{persist::Text{""}, failure("Invalid ReportType: ")},
        PersistCase{persist::Text{" chart "}, failure("Invalid ReportType:  chart ")},
        PersistCase{persist::ByteString{"t\xff"}, failure("Invalid ReportType: t\xef\xbf\xbd")},
        PersistCase{persist::Int64{-12}, failure("Invalid ReportType: -12")},
        PersistCase{persist::Null{}, failure("Unexpected null")},
        PersistCase{persist::List{}, failure("Cannot convert List to Text")},
        PersistCase{persist::Map{}, failure("Cannot convert Map to Text")}));

struct JsonCase {
    std::string json;
    std::expected<ReportType, std::string> result;
};

class FromJson : public testing::TestWithParam<JsonCase> {};

TEST_P(FromJson, AcceptsOnlyTheExactWord) {
    EXPECT_EQ(reportTypeFromJSON(boost::json::parse(GetParam().json)), GetParam().result);
}

// The message names the kind of JSON value met, so a wrong word is reported merely as String;
// whole and fractional numbers are both Number.
std::unexpected<std::string> encountered(std::string kind) {
    return failure("when expecting a ReportType, encountered " + kind + " instead");
}

// The parenthesized word needs the x delimiter, because its JSON ends in a parenthesis and a
// quote, which would close a plain raw string early.
INSTANTIATE_TEST_SUITE_P(Cases, FromJson,
                         testing::Values(JsonCase{R"("ratio")", ReportType::Ratio},
                                         JsonCase{R"("Table")", encountered("String")},
                                         JsonCase{R"(" table")", encountered("String")},
                                         JsonCase{R"x("(table)")x", encountered("String")},
                                         JsonCase{"1", encountered("Number")},
                                         JsonCase{"1.5", encountered("Number")},
                                         JsonCase{"-1", encountered("Number")},
                                         JsonCase{"true", encountered("Boolean")},
                                         JsonCase{"null", encountered("Null")},
                                         JsonCase{R"({"variant":"table"})", encountered("Object")},
                                         JsonCase{R"(["table"])", encountered("Array")}));

}  // namespace
