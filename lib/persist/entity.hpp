#pragma once
// The entity definition that the relational mapping layer is given for one record type: its
// table, key column, field columns and unique constraints, as plain data that the store walks
// to build its table statement and its queries.

#include "lib/text/lexer.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvaran::persist {

// The kind of a column as the store keeps it.
enum class SqlType { Text, Int64, Double, Rational, Boolean, Date, TimeOfDay, Timestamp, Blob };

// The entity a field points at, and the stored type of that entity's key.
struct FieldReference {
    std::string entityName;
    SqlType keyType = SqlType::Int64;
    bool operator==(const FieldReference&) const = default;
};

struct FieldDef {
    std::string entityFieldName;  // the name on the record's side
    std::string columnName;
    std::string typeName;         // the record-side type, e.g. "Text", "ReportType"
    SqlType sqlType = SqlType::Text;
    std::vector<std::string> attributes;  // in stored order, e.g. "minlen=1", "maxlen=256"
    bool nullable = false;
    std::optional<FieldReference> reference;
    bool operator==(const FieldDef&) const = default;
};

struct UniqueDef {
    std::string name;    // e.g. "UniqueName"
    std::string dbName;  // the constraint's name in the table, e.g. "unique_name"
    std::vector<std::pair<std::string, std::string>> fields;  // (entity-side name, column)
    std::vector<std::string> attributes;
    bool operator==(const UniqueDef&) const = default;
};

struct ForeignDef {
    std::string foreignEntity;
    std::string constraintName;
    std::vector<std::pair<std::string, std::string>> fields;  // (own column, foreign column)
    bool operator==(const ForeignDef&) const = default;
};

struct EntityDef {
    std::string entityName;  // e.g. "Report"
    std::string tableName;   // e.g. "reports"
    std::vector<std::string> attributes;
    FieldDef key;
    std::vector<FieldDef> fields;  // in column order, the key excluded
    std::vector<UniqueDef> uniques;
    std::vector<ForeignDef> foreigns;
    std::vector<std::string> extraLines;
    std::vector<std::string> derived;  // facilities the record type provides
    bool isSum = false;                // a choice between alternatives rather than a record
    bool operator==(const EntityDef&) const = default;
};

// The store's own key of a row: the 64-bit row id.
struct StoreKey {
    std::int64_t unStoreKey = 0;
    auto operator<=>(const StoreKey&) const = default;
};

// "StoreKey {unStoreKey = " the integer (a negative one with its minus sign) "}", in
// parentheses when it stands at function-argument precedence (11) or higher.
std::string showStoreKey(int precedence, StoreKey key);

// Reads that debug text back, with white space between its tokens and any enclosing
// parentheses.
std::optional<StoreKey> readStoreKey(text::Lexer& lexer);

// A stored row: its key and the record.
template <class Key, class Record>
struct Entity {
    Key entityKey;
    Record entityVal;
    bool operator==(const Entity&) const = default;
};

}  // namespace kelvaran::persist
