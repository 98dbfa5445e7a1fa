/*
 * Compares an entity's stored table text with the text its definition gives and plans the
 * statements that close the gap. planMigration only reads; migrate refuses the whole plan if one
 * statement is unsafe, and otherwise runs the statements in order. The steps build on each other,
 * so the caller's transaction is what undoes a plan that fails halfway.
 */
#include "lib/sqlite/migration.hpp"

#include "lib/sqlite/entity_sql.hpp"

#include <algorithm>

namespace kelvaran::sqlite {

namespace {

std::string textOf(const persist::Value& value, std::string_view what) {
    auto text = persist::valueToText(value);
    // A value that has no text form ends the planning; what names the item in the message.
    if (!text) throw MigrationError("Unexpected " + std::string(what) + ": " + text.error());
    return *text;
}

std::string joinQuoted(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) {
        if (!out.empty()) out += ',';
        out += quoteName(name);
    }
    return out;
}

}  // namespace

std::vector<MigrationStatement> planMigration(Connection& connection,
                                              const persist::EntityDef& def) {
    const std::string create = createTableSql(def);
    const persist::Values tableName{persist::Text{def.tableName}};
    auto stored = connection.queryQuietly(
        "SELECT sql FROM sqlite_master WHERE type='table' AND name=?", tableName);
    if (stored.empty()) return {{create, false}};
    if (stored.front().empty()) throw MigrationError("Unexpected table listing: no column");
    // The comparison is exact, so even a changed space in createTableSql leads to a rebuild.
    if (textOf(stored.front().front(), "stored table text") == create) return {};

    std::vector<std::string> oldColumns;
    for (const auto& row : connection.queryQuietly("PRAGMA table_info(" + quoteName(def.tableName) + ")")) {
        if (row.size() < 2) throw MigrationError("Unexpected column listing: no column name");
        auto name = textOf(row[1], "column name");
        // The key is copied separately. An old key under another name stays in this list and so
        // counts as an ordinary old column.
        if (name != def.key.columnName) oldColumns.push_back(std::move(name));
    }
    std::vector<std::string> newColumns;
    std::vector<std::string> common;
    for (const auto& field : def.fields) {
        newColumns.push_back(field.columnName);
        // common takes the definition's order, not the old table's; the test below depends on
        // that.
        if (std::ranges::find(oldColumns, field.columnName) != oldColumns.end()) {
            common.push_back(field.columnName);
        }
    }
    // Old a,b with new a,b,d shares a,b and is safe. Old a,b,c with new a,c shares only a,c, and
    // old a,b with new b,a shares b,a: both differ from the old list and are unsafe.
    const bool dropIsUnsafe = common != oldColumns;

    const std::string table = quoteName(def.tableName);
    const std::string backupName = def.tableName + "_backup";
    const std::string backup = quoteName(backupName);
    std::vector<std::string> copiedNames{def.key.columnName};
    copiedNames.insert(copiedNames.end(), common.begin(), common.end());
    // Key first, then the fields, just as createTableSql lays them out: the copy back names no
    // target columns and matches by position.
    std::vector<std::string> allNames{def.key.columnName};
    allNames.insert(allNames.end(), newColumns.begin(), newColumns.end());
    const std::string copied = joinQuoted(copiedNames);
    const std::string all = joinQuoted(allNames);
    // The backup already has the new shape, and the old table is dropped only after its rows are
    // copied. Columns new to the definition are not named in the first copy, so they start as NULL
    // there.
    return {
        {createTableSql(def, backupName, true), false},
        {"INSERT INTO " + backup + "(" + copied + ") SELECT " + copied + " FROM " + table, false},
        {"DROP TABLE " + table, dropIsUnsafe},
        {create, false},
        {"INSERT INTO " + table + " SELECT " + all + " FROM " + backup, false},
        {"DROP TABLE " + backup, false},
    };
}

std::string unsafeMigrationText(const std::vector<MigrationStatement>& statements) {
    std::string text =
        "\n\nDatabase migration: manual intervention required.\n"
        "The unsafe actions are prefixed by '***' below:\n\n";
    for (const auto& statement : statements) {
        // Both prefixes are four characters wide, which keeps the statements aligned.
        text += statement.unsafe ? "*** " : "    ";
        text += statement.sql;
        text += ";\n";
    }
    return text;
}

void migrate(Connection& connection, const persist::EntityDef& def,
             const std::function<void(std::string_view)>& announce) {
    auto statements = planMigration(connection, def);
    // Checked before the first statement runs, so a refused plan leaves the table untouched.
    if (std::ranges::any_of(statements, &MigrationStatement::unsafe)) {
        throw MigrationError(unsafeMigrationText(statements));
    }
    for (const auto& statement : statements) {
        // Announced first, so a statement that fails is the last one announced.
        announce(statement.sql);
        connection.query(statement.sql);
    }
}

}  // namespace kelvaran::sqlite
