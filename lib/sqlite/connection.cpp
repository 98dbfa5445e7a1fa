/*
 * Runs SQL against a SQLite database through prepared statements that are reset after each run so
 * they can be used again. A connection opens the database file and keeps a cache of statements
 * keyed by SQL text, while its quiet variants prepare a throwaway statement and skip both the log
 * and the cache. A run binds the parameters, steps through the result and copies each row into
 * owned values before the statement is cleared. SQLite failures surface as SqliteError, except
 * during a quiet rollback.
 */
#include "lib/sqlite/connection.hpp"

#include "lib/sqlite/error.hpp"
#include "lib/text/quoted.hpp"

#include <sqlite3.h>

#include <climits>
#include <string>
#include <utility>

namespace kelvaran::sqlite {

namespace {

std::string messageOf(sqlite3* db) {
    // The text belongs to the handle, so callers take this copy before they finalize or close
    // anything.
    const char* message = db ? sqlite3_errmsg(db) : nullptr;
    return message ? message : "";
}

[[noreturn]] void throwStep(int rc) { throw SqliteError(rc, "step", "."); }

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    // The length is passed to SQLite as an int. A size of 2147483648 would turn into a negative
    // number, which SQLite reads as "up to the first NUL".
    if (sql.size() > static_cast<std::size_t>(INT_MAX)) {
        throw SqliteError(SQLITE_TOOBIG, "prepare " + text::quotedLiteral(sql), ": string or blob too big");
    }
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = messageOf(db);
        // The destructor does not run when a constructor throws, so cleanup happens here.
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw SqliteError(rc, "prepare " + text::quotedLiteral(sql), ": " + message);
    }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// Emptying the source leaves its destructor a null to finalize, which is a no-op, so the handle is
// released once.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

void Statement::clear() noexcept {
    // SQL with nothing but a comment or whitespace prepares successfully to a null handle, and
    // sqlite3_clear_bindings does not accept null.
    if (!stmt_) return;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

// Clears on every way out of a scope, exceptions included, so a cached statement is never left
// mid-result, where new binds would be refused.
struct Statement::Cleared {
    Statement& statement;
    ~Cleared() { statement.clear(); }
};

void Statement::bindAll(std::span<const persist::Value> params) {
    int index = 0;
    for (const auto& value : params) {
        // SQLite numbers parameters from 1, so the first value binds at index 1. A value too many
        // fails with SQLITE_RANGE; a parameter given no value reads as NULL.
        ++index;
        int rc = std::visit(
            [&](const auto& v) -> int {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, persist::Text>) {
                    return sqlite3_bind_text64(stmt_, index, v.text.data(), v.text.size(),
                                               SQLITE_TRANSIENT, SQLITE_UTF8);
                } else if constexpr (std::is_same_v<T, persist::ByteString> ||
                                     std::is_same_v<T, persist::ObjectId> ||
                                     std::is_same_v<T, persist::BackendSpecific>) {
                    return sqlite3_bind_blob64(stmt_, index, v.bytes.data(), v.bytes.size(),
                                               SQLITE_TRANSIENT);
                } else if constexpr (std::is_same_v<T, persist::Int64>) {
                    return sqlite3_bind_int64(stmt_, index, v.value);
                } else if constexpr (std::is_same_v<T, persist::Double>) {
                    return sqlite3_bind_double(stmt_, index, v.value);
                } else if constexpr (std::is_same_v<T, persist::Boolean>) {
                    // SQLite has no boolean type: true is stored as 1, and currentRow has no case
                    // that turns it back into a Boolean.
                    return sqlite3_bind_int(stmt_, index, v.value ? 1 : 0);
                } else if constexpr (std::is_same_v<T, persist::Null>) {
                    return sqlite3_bind_null(stmt_, index);
                } else {
                    // Kinds the store never binds go in as their display text.
                    auto text = persist::valueToText(value);
                    if (!text) return SQLITE_MISMATCH;
                    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, which matters
                    // here because text is a local that dies on return.
                    return sqlite3_bind_text64(stmt_, index, text->data(), text->size(),
                                               SQLITE_TRANSIENT, SQLITE_UTF8);
                }
            },
            value.variant());
        if (rc != SQLITE_OK) throw SqliteError(rc, "bind", ".");
    }
}

bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throwStep(rc);
}

// Copies the row out, since SQLite's column pointers last only until the next step or reset.
Row Statement::currentRow() const {
    int columns = sqlite3_column_count(stmt_);
    Row row;
    row.reserve(static_cast<std::size_t>(columns));
    for (int i = 0; i < columns; ++i) {
        switch (sqlite3_column_type(stmt_, i)) {
            case SQLITE_INTEGER:
                row.emplace_back(persist::Int64{sqlite3_column_int64(stmt_, i)});
                break;
            case SQLITE_FLOAT:
                row.emplace_back(persist::Double{sqlite3_column_double(stmt_, i)});
                break;
            case SQLITE_TEXT: {
                auto data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
                // Asked for after the text call, so the count matches the UTF-8 form. Passing the
                // size keeps embedded NULs.
                auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i));
                row.emplace_back(persist::Text{std::string(data ? data : "", size)});
                break;
            }
            case SQLITE_BLOB: {
                auto data = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
                auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i));
                // SQLite returns a null pointer for a zero-length blob, and std::string must not
                // be built from null.
                row.emplace_back(persist::ByteString{std::string(data ? data : "", size)});
                break;
            }
            default:
                row.emplace_back(persist::Null{});
        }
    }
    return row;
}

std::vector<Row> Statement::run(std::span<const persist::Value> params) {
    // Declared before binding so that a failed bind also clears the statement.
    const Cleared cleared{*this};
    bindAll(params);
    std::vector<Row> rows;
    while (step()) rows.push_back(currentRow());
    return rows;
}

void Statement::stepOnce(std::span<const persist::Value> params) {
    const Cleared cleared{*this};
    bindAll(params);
    // Any row produced is ignored, and the statement is reset without being stepped further.
    step();
}

Connection::Connection(const std::string& fileName, log::LogFunction log) : log_(std::move(log)) {
    int rc = sqlite3_open_v2(fileName.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             nullptr);
    if (rc != SQLITE_OK) {
        std::string message = messageOf(db_);
        // A failed open usually still yields a handle, which has to be closed.
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw SqliteError(rc, "open " + text::quotedLiteral(fileName), ": " + message);
    }
}

Connection::~Connection() {
    cache_.clear();  // finalize first: a handle with live statements does not close
    sqlite3_close_v2(db_);
}

Statement& Connection::cached(std::string_view sql) {
    auto it = cache_.find(sql);
    // The key is an owned copy because the caller's view may not outlive the call. If preparing
    // throws, nothing is cached.
    if (it == cache_.end()) it = cache_.emplace(std::string(sql), Statement(db_, sql)).first;
    return it->second;
}

std::vector<Row> Connection::query(std::string_view sql, std::span<const persist::Value> params) {
    if (log_) {
        std::string message;
        message.reserve(sql.size() + 32);
        message += sql;
        message += "; ";
        persist::appendValuesDebugText(message, params);
        // Logged before execution, so a statement that fails still appears in the log.
        log_(log::Message{log::Level::Debug, "SQL", std::move(message), ""});
    }
    return cached(sql).run(params);
}

std::vector<Row> Connection::queryQuietly(std::string_view sql,
                                          std::span<const persist::Value> params) {
    Statement statement(db_, sql);
    return statement.run(params);
}

void Connection::runOnceQuietly(std::string_view sql) {
    Statement statement(db_, sql);
    statement.stepOnce();
}

void Connection::rollbackQuietly() noexcept {
    try {
        // With no transaction open, ROLLBACK fails in step and the error ends in the handler
        // below.
        cached("ROLLBACK").stepOnce();
    } catch (...) {
        // The work's own failure is what the caller needs to see.
    }
}

}  // namespace kelvaran::sqlite
