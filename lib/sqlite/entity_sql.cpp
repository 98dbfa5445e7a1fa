/*
 * Builds the SQL texts for one entity definition by joining strings; nothing here touches a
 * database. Names pass through quoteName, while row values stay as ? marks for the caller to bind.
 * Field columns follow the order of def.fields throughout, so one list of field values fits
 * insertSql and the front of replaceSql.
 */
#include "lib/sqlite/entity_sql.hpp"

namespace kelvaran::sqlite {

namespace {

// The quoted column names of the fields, each followed by `suffix`, joined by `separator`.
std::string fieldList(const persist::EntityDef& def, std::string_view suffix,
                      std::string_view separator) {
    std::string out;
    for (const auto& field : def.fields) {
        // A quoted name is at least two characters long, so out is empty only before the first
        // field.
        if (!out.empty()) out += separator;
        out += quoteName(field.columnName);
        out += suffix;
    }
    return out;
}

}  // namespace

std::string quoteName(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        // The name a"b comes out as "a""b", which SQL reads back as one name.
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string_view columnType(persist::SqlType type) {
    // These words become part of the table text that planMigration compares, so changing one makes
    // existing tables with such a column count as out of line.
    switch (type) {
        case persist::SqlType::Text: return "VARCHAR";
        case persist::SqlType::Int64: return "INTEGER";
        case persist::SqlType::Double: return "REAL";
        case persist::SqlType::Rational: return "NUMERIC";
        case persist::SqlType::Boolean: return "BOOLEAN";
        case persist::SqlType::Date: return "DATE";
        case persist::SqlType::TimeOfDay: return "TIME";
        case persist::SqlType::Timestamp: return "TIMESTAMP";
        case persist::SqlType::Blob: return "BLOB";
    }
    return "VARCHAR";
}

std::string createTableSql(const persist::EntityDef& def) {
    return createTableSql(def, def.tableName, false);
}

std::string createTableSql(const persist::EntityDef& def, std::string_view tableName,
                           bool temporary) {
    std::string sql = temporary ? "CREATE TEMP TABLE " : "CREATE TABLE ";
    sql += quoteName(tableName);
    sql += '(';
    sql += quoteName(def.key.columnName);
    sql += ' ';
    sql += columnType(def.key.sqlType);
    sql += " PRIMARY KEY";
    for (const auto& field : def.fields) {
        sql += ',';
        sql += quoteName(field.columnName);
        sql += ' ';
        sql += columnType(field.sqlType);
        sql += field.nullable ? " NULL" : " NOT NULL";
        // A reference to the entity itself gets no REFERENCES clause.
        if (field.reference && field.reference->entityName != def.entityName) {
            sql += " REFERENCES ";
            sql += quoteName(field.reference->entityName);
        }
    }
    // SQL wants table constraints after the last column, hence a second loop.
    for (const auto& unique : def.uniques) {
        sql += ",CONSTRAINT ";
        sql += quoteName(unique.dbName);
        sql += " UNIQUE (";
        bool first = true;
        for (const auto& [entityField, column] : unique.fields) {
            if (!first) sql += ',';
            first = false;
            sql += quoteName(column);
        }
        sql += ')';
    }
    sql += ')';
    return sql;
}

std::string selectByKeySql(const persist::EntityDef& def) {
    // The key is not selected: the row holds only the fields, in definition order.
    return "SELECT " + fieldList(def, "", ",") + " FROM " + quoteName(def.tableName) + " WHERE " +
           quoteName(def.key.columnName) + "=? ";
}

std::string insertSql(const persist::EntityDef& def) {
    std::string marks;
    // Three fields give ?,?,? here. The key is not among the columns, so an INTEGER PRIMARY KEY
    // gets its value from SQLite.
    for (std::size_t i = 0; i < def.fields.size(); ++i) marks += i == 0 ? "?" : ",?";
    return "INSERT INTO " + quoteName(def.tableName) + "(" + fieldList(def, "", ",") + ") VALUES(" +
           marks + ")";
}

std::string insertedKeySql(const persist::EntityDef& def) {
    // last_insert_rowid() belongs to the connection and changes with its next insert, so this must
    // run on the connection that inserted, before another insert.
    return "SELECT " + quoteName(def.key.columnName) + " FROM " + quoteName(def.tableName) +
           " WHERE _ROWID_=last_insert_rowid()";
}

std::string replaceSql(const persist::EntityDef& def) {
    // The key's mark comes last: with two fields, parameters 1 and 2 are the fields and 3 is the
    // key.
    return "UPDATE " + quoteName(def.tableName) + " SET " + fieldList(def, "=?", ",") + " WHERE " +
           quoteName(def.key.columnName) + "=? ";
}

std::string deleteSql(const persist::EntityDef& def) {
    return "DELETE FROM " + quoteName(def.tableName) + " WHERE " + quoteName(def.key.columnName) +
           "=? ";
}

std::string selectAllSql(const persist::EntityDef& def, std::string_view orderColumn) {
    // The key is column 0, so field i of the definition stands at i + 1.
    return "SELECT " + quoteName(def.key.columnName) + ", " + fieldList(def, "", ", ") + " FROM " +
           quoteName(def.tableName) + " ORDER BY " + quoteName(orderColumn);
}

}  // namespace kelvaran::sqlite
