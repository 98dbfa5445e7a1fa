/*
 * Checks that a report, its key and the pair of both survive conversion to database fields, a
 * stored map value, JSON and display text. Each encoder is compared with literal output and, where
 * a reader exists, its result is fed back through that reader. Readers return std::expected, so
 * malformed input is checked through the error side, often by exact message; rewording a message
 * in the converters therefore breaks cases here. Two parameterised tables hold most of the bad
 * input, and separate tests cover wrong lengths, wrong JSON kinds and ids.
 */
#include "reports/report_conv.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <gtest/gtest.h>

using namespace kelvaran::reports;
namespace persist = kelvaran::persist;
using persist::Value;
using persist::Values;

namespace {

// Shared by the field, stored value and JSON tests, where Progress has to appear as the lower-case
// word "progress".
const Report sales{"Sales", "select 1", ReportType::Progress};

// An expected equals this only when it holds an error with the same text, so a successful read can
// never match a failure case.
std::unexpected<std::string> failure(std::string text) { return std::unexpected(std::move(text)); }

TEST(ReportFields, AreThreeTextsInColumnOrderAndReadBack) {
    const Values fields = reportToFields(sales);
    EXPECT_EQ(fields, (Values{persist::Text{"Sales"}, persist::Text{"select 1"},
                              persist::Text{"progress"}}));
    EXPECT_EQ(reportFromValues(fields), sales);

    // The empty name must come back as empty text and not as null, and the long query must keep
    // its full length, its quote, its line break and its non-ASCII letter.
    const Report odd{"", std::string(10000, 'q') + "\"\r\n\u00e9", ReportType::Ratio};
    EXPECT_EQ(reportFromValues(reportToFields(odd)), odd);
}

struct FromValuesCase {
    Values values;
    std::expected<Report, std::string> result;
};

// Instantiated cases run under the name Cases/ReportFromValues, so the plain TEST that reuses this
// suite name further down forms a suite of its own.
class ReportFromValues : public testing::TestWithParam<FromValuesCase> {};

TEST_P(ReportFromValues, ExaminesFieldsInOrder) {
    EXPECT_EQ(reportFromValues(GetParam().values), GetParam().result);
}

// Text columns also accept other value kinds: bytes are decoded as UTF-8, with the invalid byte ff
// replaced by U+FFFD (ef bf bd), and Int64 12 reads as "12". The variant goes through the same
// step, which is why Int64 -1 fails as the unknown word "-1" and not as a wrong kind. "table
// trailing" still gives Table, because what follows the word is ignored. With null in both query
// and variant, only the query is reported, since reading stops at the first bad field.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportFromValues,
    testing::Values(
        FromValuesCase{{persist::ByteString{"caf\xc3\xa9"}, persist::Text{"q"}, persist::Text{"table"}},
                       Report{"caf\xc3\xa9", "q", ReportType::Table}},
        FromValuesCase{{persist::Text{"n"}, persist::ByteString{"q\xff"}, persist::ByteString{"ratio"}},
                       Report{"n", "q\xef\xbf\xbd", ReportType::Ratio}},
        FromValuesCase{{persist::Int64{12}, persist::Text{"q"}, persist::Text{"table trailing"}},
                       Report{"12", "q", ReportType::Table}},
        FromValuesCase{{persist::Null{}, persist::Text{"q"}, persist::Text{"chart"}},
                       failure("field name: Unexpected null")},
        FromValuesCase{{persist::Text{"n"}, persist::Null{}, persist::Null{}},
                       failure("field query: Unexpected null")},
        FromValuesCase{{persist::Text{"n"}, persist::List{}, persist::Text{"table"}},
                       failure("field query: Cannot convert List to Text")},
        FromValuesCase{{persist::Text{"n"}, persist::Text{"q"}, persist::Text{"chart"}},
                       failure("field variant: Invalid ReportType: chart")},
        FromValuesCase{{persist::Text{"n"}, persist::Text{"q"}, persist::Int64{-1}},
                       failure("field variant: Invalid ReportType: -1")},
        FromValuesCase{{persist::Text{"n"}, persist::Text{"q"}, persist::Null{}},
                       failure("field variant: Unexpected null")}));

TEST(ReportFromValues, WrongLengthShowsTheWholeList) {
    const auto two = reportFromValues(Values{persist::Text{"a"}, persist::Text{"b"}});
    ASSERT_FALSE(two);
    EXPECT_TRUE(two.error().starts_with("Report: ")) << two.error();
    EXPECT_TRUE(two.error().ends_with(R"(: [Text "a",Text "b"])")) << two.error();

    // The null in second place does not produce a field error: the length is checked before any
    // field is converted. The printed list puts a negative number in parentheses and escapes the
    // newline.
    const auto four = reportFromValues(Values{persist::Text{"a"}, persist::Null{},
                                              persist::Int64{-3}, persist::Text{"\n"}});
    ASSERT_FALSE(four);
    EXPECT_TRUE(four.error().starts_with("Report: ")) << four.error();
    EXPECT_TRUE(four.error().ends_with(R"(: [Text "a",Null,Int64 (-3),Text "\n"])")) << four.error();

    EXPECT_TRUE(reportFromValues(Values{}).error().ends_with(": []"));
}

TEST(ReportKeyValues, AreOneInt64) {
    EXPECT_EQ(reportKeyToValues(ReportKey(7)), Values{persist::Int64{7}});
    EXPECT_EQ(reportKeyFromValues(reportKeyToValues(ReportKey(7))), ReportKey(7));
    EXPECT_EQ(reportKeyFromValues(reportKeyToValues(ReportKey(-2))), ReportKey(-2));
    // Unlike a report's name, which takes an Int64 as text, a key makes no conversion between text
    // and number.
    EXPECT_FALSE(reportKeyFromValues(Values{persist::Text{"7"}}));
    EXPECT_FALSE(reportKeyFromValues(Values{}));
    EXPECT_FALSE(reportKeyFromValues(Values{persist::Int64{1}, persist::Int64{2}}));
}

TEST(ReportStoredValue, IsAMapOfTheColumns) {
    const Value stored = reportToStoredValue(sales);
    const Value expected = persist::Map{{{"name", Value{persist::Text{"Sales"}}},
                                         {"query", Value{persist::Text{"select 1"}}},
                                         {"variant", Value{persist::Text{"progress"}}}}};
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(reportFromStoredValue(stored), sales);
    // The declared column type is Text although the value handed over is a Map.
    EXPECT_EQ(reportStoredValueSqlType(), persist::SqlType::Text);

    // looked up by name, in any order; a missing one counts as null
    const Value shuffled = persist::Map{{{"variant", Value{persist::Text{"ratio"}}},
                                         {"extra", Value{persist::Null{}}},
                                         {"query", Value{persist::Text{"q"}}},
                                         {"name", Value{persist::Text{"n"}}}}};
    EXPECT_EQ(reportFromStoredValue(shuffled), (Report{"n", "q", ReportType::Ratio}));
    // The variant is missing too, but the name is examined first and so is the one reported.
    const Value noName = persist::Map{{{"query", Value{persist::Text{"q"}}}}};
    EXPECT_EQ(reportFromStoredValue(noName), failure("field name: Unexpected null"));
    EXPECT_FALSE(reportFromStoredValue(persist::Text{"Sales"}));
}

TEST(ReportJson, RoundTripsWithAndWithoutKey) {
    const boost::json::value json = reportToJSON(sales);
    // Boost.JSON compares objects without regard to member order, so this fixes the keys and
    // values but not their sequence in the output.
    EXPECT_EQ(json, boost::json::parse(R"({"name":"Sales","query":"select 1","variant":"progress"})"));
    EXPECT_EQ(reportFromJSON(json), sales);

    // The id sits beside the report's own members in one flat object, not around a nested report.
    const boost::json::value stored = storedReportToJSON(ReportKey(-9), sales);
    EXPECT_EQ(stored, boost::json::parse(
                          R"({"id":-9,"name":"Sales","query":"select 1","variant":"progress"})"));
    EXPECT_EQ(storedReportFromJSON(stored), (ReportEntity{ReportKey(-9), sales}));
}

struct JsonCase {
    std::string json;
    std::expected<Report, std::string> result;
};

class ReportFromJson : public testing::TestWithParam<JsonCase> {};

// parse throws on malformed text, so a typing mistake in a case shows up as an exception and not
// as a reader error.
TEST_P(ReportFromJson, ReadsNameQueryVariantInOrder) {
    EXPECT_EQ(reportFromJSON(boost::json::parse(GetParam().json)), GetParam().result);
}

// Each member is looked up and type-checked before the next, so "query":true is reported even
// though the variant is absent. Unknown members such as "other" are ignored. The variant word is
// case-sensitive, and a wrong one is described by its JSON kind, String, without quoting the word
// as the field reader does.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportFromJson,
    testing::Values(
        JsonCase{R"({"variant":"table","query":"q","name":"n","other":1})", Report{"n", "q", ReportType::Table}},
        JsonCase{R"({"name":"n","variant":"table"})", failure(R"(key "query" not present)")},
        JsonCase{R"({})", failure(R"(key "name" not present)")},
        JsonCase{R"({"name":"n","query":"q"})", failure(R"(key "variant" not present)")},
        JsonCase{R"({"name":3,"query":"q","variant":"table"})",
                 failure("when expecting a Text, encountered Number instead")},
        // the name fails first, before the missing query or the wrong variant
        JsonCase{R"({"name":null,"variant":"x"})", failure("when expecting a Text, encountered Null instead")},
        JsonCase{R"({"name":"n","query":[],"variant":"x"})",
                 failure("when expecting a Text, encountered Array instead")},
        JsonCase{R"({"name":"n","query":{},"variant":"x"})",
                 failure("when expecting a Text, encountered Object instead")},
        JsonCase{R"({"name":"n","query":true})", failure("when expecting a Text, encountered Boolean instead")},
        JsonCase{R"({"name":"n","query":"q","variant":"Table"})",
                 failure("when expecting a ReportType, encountered String instead")}));

TEST(ReportFromJson, RefusesValuesThatAreNoObject) {
    for (const char* json : {"[]", "\"Sales\"", "1", "true", "null"}) {
        EXPECT_FALSE(reportFromJSON(boost::json::parse(json))) << json;
        EXPECT_FALSE(storedReportFromJSON(boost::json::parse(json))) << json;
    }
}

TEST(StoredReportFromJson, NeedsAnIntegerId) {
    const auto read = [](const char* json) { return storedReportFromJSON(boost::json::parse(json)); };
    EXPECT_EQ(read(R"({"name":"n","query":"q","variant":"ratio"})").error(), R"(key "id" not present)");
    EXPECT_EQ(read(R"({"id":"1","name":"n","query":"q","variant":"ratio"})").error(),
              "when expecting a ReportId, encountered String instead");
    EXPECT_FALSE(read(R"({"id":1.5,"name":"n","query":"q","variant":"ratio"})"));
    // This is 2^63, one more than an Int64 can hold; it must be refused and not wrap to a negative
    // key. The next check takes the largest value that fits.
    EXPECT_FALSE(read(R"({"id":9223372036854775808,"name":"n","query":"q","variant":"ratio"})"));
    EXPECT_EQ(read(R"({"id":9223372036854775807,"name":"n","query":"q","variant":"ratio"})")->entityKey,
              ReportKey(9223372036854775807));
    // A number written with a fraction part is accepted when its value is whole, so 3.0 gives key
    // 3 while 1.5 above is refused.
    EXPECT_EQ(read(R"({"id":3.0,"name":"n","query":"q","variant":"ratio"})")->entityKey, ReportKey(3));
    EXPECT_EQ(read(R"({"id":3,"name":"n"})").error(), R"(key "query" not present)");
}

TEST(ShowReport, QuotesTextsAndWritesTheWordBare) {
    const Report report{"Sal\"es", "select 1\r\n", ReportType::Ratio};
    const std::string inner =
        R"(Report {reportName = "Sal\"es", reportQuery = "select 1\r\n", reportVariant = ratio})";
    EXPECT_EQ(showReport(0, report), inner);
    // The first argument is the surrounding precedence: up to 10 the text stays bare, and from 11
    // it is wrapped in parentheses.
    EXPECT_EQ(showReport(10, report), inner);
    EXPECT_EQ(showReport(11, report), "(" + inner + ")");
    // Non-ASCII characters are escaped by decimal code point, not by byte: U+00E9 is 14 * 16 + 9 =
    // 233.
    EXPECT_EQ(showReport(0, Report{"\u00e9", "1", ReportType::Table}),
              R"(Report {reportName = "\233", reportQuery = "1", reportVariant = table})");
}

}  // namespace
