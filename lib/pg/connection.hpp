#pragma once
// A connection to PostgreSQL through libpq: it owns the connection handle, sends a report's
// statement and reads its result as the server's texts, row by row or whole, checking under the
// connection that every text makes a value of its column's kind (so that a bad text fails the
// run while the connection is held, and the connection is closed like after any failed run).
//
// Every connection lives inside the one transaction that opening it begins; nothing commits, so
// whatever a query changes is discarded when the connection is closed.

#include "lib/pg/cell.hpp"
#include "lib/pg/fetch_plan.hpp"
#include "lib/pg/raw_result.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;

namespace kelvaran::pg {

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
    // and reads the column names and all rows, checking that each text makes a value of its
    // column's kind (makesValue) but making none. An empty query or a statement without result
    // columns gives no columns and no rows. Throws, once every result has been read:
    //  - SqlError ("execute: STATUS: server text") when the statement fails, and also when it
    //    starts a COPY (or gives any other status that has no rows to read): the copy is ended
    //    first, and such a connection should be closed;
    //  - SqlError when `sql` holds a NUL character, before anything is sent: libpq would send
    //    only the text before it;
    //  - ValueError when a text makes no value of its column's kind.
    // `mode` says whether libpq hands the rows over one at a time or keeps the whole result
    // first; the statement sent and the outcome are the same either way.
    //
    // `stop`: a stop request before the statement is sent keeps it from being sent; one while it
    // runs sends the server libpq's cancel request (from the blocking executor: it blocks, and
    // the request may come from an I/O thread). Either way the fetch then throws
    // boost::system::system_error with operation_aborted, whatever the statement gave, and the
    // connection should be closed: a cancel request still on its way could otherwise reach the
    // connection's next statement.
    RawResult fetch(std::string_view sql, FetchMode mode = FetchMode::RowByRow, std::stop_token stop = {});

    // fetch with every cell made (RawResult::cells).
    QueryResult query(std::string_view sql);

    // The names of the tables outside the system schemas.
    std::vector<std::string> listTables();

    int protocolVersion() const { return protocolVersion_; }
    int serverVersion() const { return serverVersion_; }

    // The backend process id, as pg_stat_activity shows it.
    int backendPid();

private:
    explicit Connection(pg_conn* handle);

    // After a COPY result: ends the copy so that the connection does not wait in it.
    void endCopy(int status);

    pg_conn* handle_;
    std::mutex ownLock_;
    std::mutex* lock_;  // ownLock_, or the one process-wide lock when libpq is not thread-safe
    int protocolVersion_ = 0;
    int serverVersion_ = 0;
};

}  // namespace kelvaran::pg
