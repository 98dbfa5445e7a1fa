#pragma once
// Bringing an entity's table into line with its definition, on a connection inside a
// transaction:
//  - no table: create it;
//  - a table whose stored statement is exactly the definition's: nothing;
//  - anything else: rebuild it by copying through a temporary backup table (six statements).
// Dropping the old table is unsafe when the old table has a column that the definition lacks,
// or has the shared columns in another order: then nothing runs and MigrationError tells what
// would have run, the unsafe statements marked with "***".

#include "lib/persist/entity.hpp"
#include "lib/sqlite/connection.hpp"

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaran::sqlite {

struct MigrationStatement {
    std::string sql;
    bool unsafe = false;
    bool operator==(const MigrationStatement&) const = default;
};

class MigrationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The statements that would bring the table into line; inspects the table without logging.
std::vector<MigrationStatement> planMigration(Connection& connection, const persist::EntityDef& def);

// "\n\nDatabase migration: manual intervention required.\n..." with one line per statement.
std::string unsafeMigrationText(const std::vector<MigrationStatement>& statements);

// Plans and runs the migration. Before each statement runs, `announce` gets it (the store
// prints "Migrating: <statement>" on standard error); each runs through the statement path.
void migrate(Connection& connection, const persist::EntityDef& def,
             const std::function<void(std::string_view)>& announce);

}  // namespace kelvaran::sqlite
