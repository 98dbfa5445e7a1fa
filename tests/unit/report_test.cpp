/*
 * Checks how a report is described to the persistence layer and how its key is turned into other
 * forms. The table description comes first, then the selectors that point into it, the unique key
 * derived from a report's name, and the lenses that read or replace one field of a stored entity.
 * The remaining tests take the key to its stored integer and to a debug text, and back again; the
 * reader accepts more spellings than the printer produces.
 */
#include "reports/report.hpp"
#include "reports/report_entity.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace kelvaran::reports;
namespace persist = kelvaran::persist;
using Strings = std::vector<std::string>;

namespace {

TEST(ReportEntityDef, DescribesTheReportsTable) {
    const persist::EntityDef& def = reportEntityDef();
    EXPECT_EQ(def.entityName, "Report");
    EXPECT_EQ(def.tableName, "reports");
    EXPECT_EQ(def.attributes, (Strings{"json", "sql=reports"}));

    EXPECT_EQ(def.key.entityFieldName, "Id");
    EXPECT_EQ(def.key.columnName, "id");
    EXPECT_EQ(def.key.typeName, "ReportId");
    EXPECT_EQ(def.key.sqlType, persist::SqlType::Int64);
    EXPECT_TRUE(def.key.attributes.empty());
    // The key column refers to its own entity, while the ordinary fields below refer to none.
    EXPECT_EQ(def.key.reference, (persist::FieldReference{"Report", persist::SqlType::Int64}));

    struct Expected {
        std::string column, typeName, maxLength;
    };
    const Expected fields[] = {{"name", "Text", "maxlen=256"},
                               {"query", "Text", "maxlen=5120"},
                               {"variant", "ReportType", "maxlen=16"}};
    // Stops the test on a wrong count, since the loop and the later fields[2] index without a
    // check.
    ASSERT_EQ(def.fields.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const persist::FieldDef& field = def.fields[i];
        EXPECT_EQ(field.entityFieldName, fields[i].column);
        EXPECT_EQ(field.columnName, fields[i].column);
        EXPECT_EQ(field.typeName, fields[i].typeName);
        EXPECT_EQ(field.sqlType, persist::SqlType::Text);
        EXPECT_EQ(field.attributes, (Strings{"minlen=1", fields[i].maxLength}));
        EXPECT_FALSE(field.nullable);
        EXPECT_FALSE(field.reference);
    }
    // Ties the column to the SQL type the report type itself declares, so the two can't drift
    // apart unnoticed.
    EXPECT_EQ(def.fields[2].sqlType, reportTypeSqlType());

    ASSERT_EQ(def.uniques.size(), 1u);
    EXPECT_EQ(def.uniques[0].name, "UniqueName");
    EXPECT_EQ(def.uniques[0].dbName, "unique_name");
    EXPECT_EQ(def.uniques[0].fields, (std::vector<std::pair<std::string, std::string>>{{"name", "name"}}));
    EXPECT_TRUE(def.uniques[0].attributes.empty());
    EXPECT_TRUE(def.foreigns.empty());
    EXPECT_TRUE(def.extraLines.empty());
    EXPECT_FALSE(def.isSum);
    EXPECT_EQ(&reportEntityDef(), &def);  // one constant for the whole run
}

TEST(ReportEntityDef, FieldSelectorsNameTheirColumns) {
    EXPECT_EQ(reportIdField(), ReportField::ReportId);
    // Compares addresses: the selector has to hand out the definition held in the entity, not an
    // equal copy.
    EXPECT_EQ(&reportFieldDef(ReportField::ReportId), &reportEntityDef().key);
    EXPECT_EQ(reportFieldDef(ReportField::ReportName).columnName, "name");
    EXPECT_EQ(reportFieldDef(ReportField::ReportQuery).columnName, "query");
    EXPECT_EQ(reportFieldDef(ReportField::ReportVariant).columnName, "variant");
}

TEST(ReportUniqueKeys, CarryExactlyTheName) {
    // The empty name and the 300-letter one break the column's minlen=1 and maxlen=256, yet both
    // must come through unchanged: deriving a unique key does no length check.
    for (const std::string& name : {std::string("Sales"), std::string(), std::string(300, 'x')}) {
        const Report report{name, "select 1", ReportType::Ratio};
        const auto keys = reportUniqueKeys(report);
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(keys[0], UniqueName{name});
        EXPECT_EQ(reportUniqueFields(keys[0]),
                  (std::vector<std::pair<std::string, std::string>>{{"name", "name"}}));
        EXPECT_EQ(reportUniqueValues(keys[0]), persist::Values{persist::Text{name}});
    }
}

// A set returns a changed entity and leaves its argument alone, so each step below starts again
// from the same stored value.
TEST(ReportFieldLens, ReplacesOneFieldAndKeepsTheRest) {
    const ReportEntity stored{ReportKey(4), Report{"Sales", "select 1", ReportType::Progress}};

    // The field is a template argument because the value's type depends on it: text for the query,
    // a ReportKey for the id, a ReportType for the variant.
    constexpr auto query = reportFieldLens<ReportField::ReportQuery>();
    EXPECT_EQ(query.get(stored), "select 1");
    EXPECT_EQ(query.set(stored, "select 2"),
              (ReportEntity{ReportKey(4), Report{"Sales", "select 2", ReportType::Progress}}));

    constexpr auto key = reportFieldLens<ReportField::ReportId>();
    EXPECT_EQ(key.get(stored), ReportKey(4));
    EXPECT_EQ(key.set(stored, ReportKey(9)), (ReportEntity{ReportKey(9), stored.entityVal}));

    constexpr auto name = reportFieldLens<ReportField::ReportName>();
    EXPECT_EQ(name.set(stored, "Costs").entityVal,
              (Report{"Costs", "select 1", ReportType::Progress}));

    constexpr auto variant = reportFieldLens<ReportField::ReportVariant>();
    EXPECT_EQ(variant.get(stored), ReportType::Progress);
    EXPECT_EQ(variant.set(stored, ReportType::Table),
              (ReportEntity{ReportKey(4), Report{"Sales", "select 1", ReportType::Table}}));
}

TEST(ReportKey, StoreKeyFormIsExact) {
    // Both ends of the 64-bit range are included because a detour through a narrower type or a
    // double would alter them.
    for (std::int64_t n : {std::int64_t{0}, std::int64_t{-1}, std::numeric_limits<std::int64_t>::max(),
                           std::numeric_limits<std::int64_t>::min()}) {
        EXPECT_EQ(toStoreKey(ReportKey(n)).unStoreKey, n);
        EXPECT_EQ(fromStoreKey(toStoreKey(ReportKey(n))), ReportKey(n));
    }
}

// The first argument is the precedence of the surrounding expression. Parentheses appear at 11 but
// not yet at 10, and a negative number stands bare inside the braces.
TEST(ReportKey, DebugText) {
    EXPECT_EQ(showReportId(0, ReportKey(0)), "ReportKey {unReportKey = StoreKey {unStoreKey = 0}}");
    EXPECT_EQ(showReportId(0, ReportKey(-12)),
              "ReportKey {unReportKey = StoreKey {unStoreKey = -12}}");
    EXPECT_EQ(showReportId(10, ReportKey(7)), "ReportKey {unReportKey = StoreKey {unStoreKey = 7}}");
    EXPECT_EQ(showReportId(11, ReportKey(7)),
              "(ReportKey {unReportKey = StoreKey {unStoreKey = 7}})");
}

struct ReadCase {
    std::string text;
    // Empty when the text must be refused.
    std::optional<std::int64_t> key;
};

class ReadReportId : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadReportId, ReadsTheDebugTextBack) {
    const auto id = readReportId(GetParam().text);
    if (GetParam().key)
        EXPECT_EQ(id, ReportKey(*GetParam().key)) << GetParam().text;
    else
        EXPECT_EQ(id, std::nullopt) << GetParam().text;
}

// Spaces are optional between tokens, and parentheses may wrap the key, the inner StoreKey or the
// number, even with a space between minus and digits. A plus sign, a changed letter case, a
// missing brace or leftover text makes the whole reading fail. The range applies to the signed
// value: 9223372036854775808 is refused rather than wrapped, while the same digits with a minus
// are the smallest key and are accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadReportId,
    testing::Values(
        ReadCase{"ReportKey {unReportKey = StoreKey {unStoreKey = 7}}", 7},
        ReadCase{"ReportKey{unReportKey=StoreKey{unStoreKey=-7}}", -7},
        ReadCase{" ( ReportKey\t{ unReportKey =\n( StoreKey { unStoreKey = ( - 3 ) } ) } ) ", -3},
        ReadCase{"((ReportKey {unReportKey = StoreKey {unStoreKey = 0}}))", 0},
        ReadCase{"ReportKey {unReportKey = StoreKey {unStoreKey = 9223372036854775807}}",
                 std::numeric_limits<std::int64_t>::max()},
        ReadCase{"ReportKey {unReportKey = StoreKey {unStoreKey = -9223372036854775808}}",
                 std::numeric_limits<std::int64_t>::min()},
        ReadCase{"ReportKey {unReportKey = StoreKey {unStoreKey = 9223372036854775808}}", std::nullopt},
        ReadCase{"ReportKey {unReportKey = StoreKey {unStoreKey = 7}", std::nullopt},
        ReadCase{"ReportKey {unReportKey = StoreKey {unStoreKey = 7}} x", std::nullopt},
        ReadCase{"(ReportKey {unReportKey = StoreKey {unStoreKey = 7}}", std::nullopt},
        ReadCase{"ReportKey {unReportKey = 7}", std::nullopt},
        ReadCase{"ReportKeys {unReportKey = StoreKey {unStoreKey = 7}}", std::nullopt},
        ReadCase{"reportKey {unReportKey = StoreKey {unStoreKey = 7}}", std::nullopt},
        ReadCase{"ReportKey {unReportKey = StoreKey {unStoreKey = 7x}}", std::nullopt},
        ReadCase{"ReportKey {unReportKey = StoreKey {unStoreKey = +7}}", std::nullopt},
        ReadCase{"ReportKey {unReportKey = StoreKey {unStoreKey = }}", std::nullopt},
        ReadCase{"7", std::nullopt},
        ReadCase{"", std::nullopt}));

// Precedence 11 adds the outer parentheses, so both printed forms are read back.
TEST(ReadReportId, ReadsEveryDebugTextBack) {
    for (std::int64_t n : {std::int64_t{0}, std::int64_t{42}, std::int64_t{-42},
                           std::numeric_limits<std::int64_t>::min()})
        for (int precedence : {0, 11})
            EXPECT_EQ(readReportId(showReportId(precedence, ReportKey(n))), ReportKey(n));
}

}  // namespace
