#pragma once
// A connection to PostgreSQL through libpq: a thin owner of the connection handle.
//
// Every connection lives inside the one transaction that opening it begins; nothing commits, so
// whatever a query changes is discarded when the connection is closed.

#include "lib/pg/cell.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;

namespace kelvaran::pg {

// The column names and every row of a query's result.
struct QueryResult {
    std::vector<std::string> columns;
    std::vector<std::vector<Cell>> rows;
};

// A cell text that makes no value of its column's type (see cellFromText).
class ValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Connection {
public:
    // Connects with a libpq connection string, then sends "BEGIN" and
    // "SET client_encoding TO utf8;". Blocks: coroutines reach it through the pool, which opens
    // connections on the blocking executor.
    // Throws SqlError ("connect: " and libpq's text) when the connection cannot be made.
    static std::unique_ptr<Connection> open(const std::string& connectionString);

    ~Connection();  // PQfinish; the server discards the open transaction
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Sends `sql` exactly as given as one statement with no parameters, asking for text results,
    // and reads the column names and all rows. An empty query or a statement without result
    // columns gives no columns and no rows. Throws SqlError ("execute: STATUS: server text") when
    // the statement fails, and ValueError when a cell makes no value of its column's type.
    QueryResult query(std::string_view sql);

    // The same statement, handing over the column names once (before any row, and also when
    // there are no rows) and then each row as it arrives, so that a caller can keep a smaller
    // form of the rows. Throws as query does, once every result has been read; on a failure after
    // some rows, those rows have been handed over already.
    using ColumnsSink = std::function<void(const std::vector<std::string>&)>;
    using RowSink = std::function<void(std::vector<Cell>&&)>;
    void stream(std::string_view sql, const ColumnsSink& onColumns, const RowSink& onRow);

    // stream with each row as the texts a table shows of its cells (cellText), made straight
    // from the server's texts; a NULL cell gives an empty text and `hasNull`. Throws as stream.
    using TextRowSink = std::function<void(std::vector<std::string>&& texts, bool hasNull)>;
    void streamTexts(std::string_view sql, const ColumnsSink& onColumns, const TextRowSink& onRow);

    // The names of the tables outside the system schemas.
    std::vector<std::string> listTables();

    int protocolVersion() const { return protocolVersion_; }
    int serverVersion() const { return serverVersion_; }

    // The backend process id, as pg_stat_activity shows it.
    int backendPid();

private:
    explicit Connection(pg_conn* handle);

    // The statement and row loop of both stream forms: `readCell(row, type, value)` adds one
    // cell (no value for NULL) and returns a description when the text makes no value;
    // `emit(row)` hands a whole row over.
    template <class Row, class ReadCell, class Emit>
    void readRows(std::string_view sql, const ColumnsSink& onColumns, ReadCell readCell, Emit emit);

    pg_conn* handle_;
    std::mutex ownLock_;
    std::mutex* lock_;  // ownLock_, or the one process-wide lock when libpq is not thread-safe
    int protocolVersion_ = 0;
    int serverVersion_ = 0;
};

}  // namespace kelvaran::pg
