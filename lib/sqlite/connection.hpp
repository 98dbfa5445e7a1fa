#pragma once
// A thin SQLite connection: the handle, a cache of prepared statements by text, the statement
// path that logs every statement before it runs, and store work as one transaction.
//
// A connection is used by one thread at a time (the pool sees to that); it may move between
// threads between uses.

#include "lib/log/log.hpp"
#include "lib/persist/value.hpp"

#include <exception>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kelvaran::sqlite {

using Row = persist::Values;

// One prepared statement; finalized when dropped.
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);  // throws the "prepare" store error
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;

    // Binds the parameters, steps through every row and collects it, then resets the statement
    // so that it can run again.
    std::vector<Row> run(std::span<const persist::Value> params);
    // Binds, steps once (discarding a row it gives) and resets.
    void stepOnce(std::span<const persist::Value> params = {});

private:
    void bindAll(std::span<const persist::Value> params);
    bool step();  // true: a row is ready
    Row currentRow() const;
    void clear() noexcept;
    struct Cleared;  // clears the statement when a run ends, by a return or an exception

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class Connection {
public:
    // Opens the file for reading and writing, creating it when missing; the name goes to SQLite
    // unchanged (so "" and ":memory:" give a private database). Throws the "open" store error.
    // `log` receives each statement of the statement path, at level Debug with source "SQL".
    Connection(const std::string& fileName, log::LogFunction log);
    ~Connection();  // finalizes the cached statements, then closes the handle
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The statement path: logs "<sql>; <debug text of params>", then runs the statement, prepared
    // on its first use on this connection and taken from the cache afterwards. Gives every row.
    std::vector<Row> query(std::string_view sql, std::span<const persist::Value> params = {});

    // Runs a statement outside the statement path: not logged, not cached.
    std::vector<Row> queryQuietly(std::string_view sql, std::span<const persist::Value> params = {});
    // Prepares, steps once, resets and finalizes; not logged, not cached.
    void runOnceQuietly(std::string_view sql);

    // Runs work as one transaction: "BEGIN", the work, "COMMIT"; when the work (or the commit)
    // fails, "ROLLBACK" (its own failure ignored) and the failure goes on. The three statements
    // are cached but not logged.
    template <class F>
    auto transaction(F&& work) -> decltype(work()) {
        cached("BEGIN").stepOnce();
        try {
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                cached("COMMIT").stepOnce();
            } else {
                auto result = work();
                cached("COMMIT").stepOnce();
                return result;
            }
        } catch (...) {
            rollbackQuietly();
            throw;
        }
    }

    sqlite3* handle() const { return db_; }

private:
    Statement& cached(std::string_view sql);
    void rollbackQuietly() noexcept;

    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    sqlite3* db_ = nullptr;
    log::LogFunction log_;
    std::unordered_map<std::string, Statement, TextHash, std::equal_to<>> cache_;
};

}  // namespace kelvaran::sqlite
