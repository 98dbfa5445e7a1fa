#pragma once
// The SQL texts that the store runs for an entity definition: its table statement and the
// statements of reading, inserting, replacing, deleting and listing rows. Table and column
// names always stand in double quotes.

#include "lib/persist/entity.hpp"

#include <string>
#include <string_view>

namespace kelvaran::sqlite {

// The name between double quotes, each double quote inside it doubled.
std::string quoteName(std::string_view name);

// The column type of a stored type: "VARCHAR" for text, "INTEGER" for the 64-bit integer, ...
std::string_view columnType(persist::SqlType type);

// CREATE [TEMP ]TABLE "<table>"("<key>" INTEGER PRIMARY KEY,"<col>" <type> NOT NULL,...,
// CONSTRAINT "<unique>" UNIQUE ("<col>",...)), for the entity's table or another name.
std::string createTableSql(const persist::EntityDef& def);
std::string createTableSql(const persist::EntityDef& def, std::string_view tableName, bool temporary);

// SELECT "<col>",... FROM "<table>" WHERE "<key>"=?   (with a space at the end)
std::string selectByKeySql(const persist::EntityDef& def);
// INSERT INTO "<table>"("<col>",...) VALUES(?,...)
std::string insertSql(const persist::EntityDef& def);
// SELECT "<key>" FROM "<table>" WHERE _ROWID_=last_insert_rowid()
std::string insertedKeySql(const persist::EntityDef& def);
// UPDATE "<table>" SET "<col>"=?,... WHERE "<key>"=?   (with a space at the end)
std::string replaceSql(const persist::EntityDef& def);
// DELETE FROM "<table>" WHERE "<key>"=?   (with a space at the end)
std::string deleteSql(const persist::EntityDef& def);
// SELECT "<key>", "<col>", ... FROM "<table>" ORDER BY "<column>"
std::string selectAllSql(const persist::EntityDef& def, std::string_view orderColumn);

}  // namespace kelvaran::sqlite
