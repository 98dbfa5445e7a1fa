#include "lib/pg/connection.hpp"

#include "lib/pg/sql_error.hpp"

#include <libpq-fe.h>
#include <unistd.h>

namespace kelvaran::pg {

namespace {

// The one lock of every connection when libpq was built without thread safety, so that the
// whole process makes one libpq call at a time.
std::mutex& serializingLock() {
    static std::mutex lock;
    return lock;
}

void warnNotThreadSafe() {
    static constexpr std::string_view warning =
        "WARNING: libpq is not threadsafe, serializing all libpq FFI calls.  "
        "(Consider recompiling libpq with --enable-thread-safety.\n\n";
    [[maybe_unused]] auto written = ::write(2, warning.data(), warning.size());
}

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

}  // namespace

Connection::Connection(pg_conn* handle) : handle_(handle), lock_(&ownLock_) {
    if (PQisthreadsafe() == 0) {
        warnNotThreadSafe();
        lock_ = &serializingLock();
    }
}

Connection::~Connection() { PQfinish(handle_); }

std::unique_ptr<Connection> Connection::open(const std::string& connectionString) {
    std::unique_ptr<Connection> connection(new Connection(PQconnectdb(connectionString.c_str())));
    const ConnStatusType status = PQstatus(connection->handle_);
    if (status != CONNECTION_OK) {
        throw SqlError("", static_cast<int>(status),
                       std::string("connect: ") + PQerrorMessage(connection->handle_));
    }
    connection->query("BEGIN");
    connection->protocolVersion_ = PQprotocolVersion(connection->handle_);
    connection->serverVersion_ = PQserverVersion(connection->handle_);
    connection->query("SET client_encoding TO utf8;");
    return connection;
}

QueryResult Connection::query(std::string_view sql) {
    std::lock_guard lock(*lock_);
    const std::string text(sql);
    ResultPtr result(PQexecParams(handle_, text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY) {
        const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
        std::string message = "execute: ";
        message += PQresStatus(status);
        message += ": ";
        message += result ? PQresultErrorMessage(result.get()) : PQerrorMessage(handle_);
        throw SqlError(state ? state : "", static_cast<int>(status), std::move(message));
    }

    QueryResult out;
    const int columns = PQnfields(result.get());
    const int rows = PQntuples(result.get());
    std::vector<Oid> types(static_cast<std::size_t>(columns));
    out.columns.reserve(types.size());
    for (int c = 0; c < columns; ++c) {
        out.columns.emplace_back(PQfname(result.get(), c));
        types[static_cast<std::size_t>(c)] = PQftype(result.get(), c);
    }
    out.rows.reserve(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        std::vector<Cell>& row = out.rows.emplace_back();
        row.reserve(types.size());
        for (int c = 0; c < columns; ++c) {
            if (PQgetisnull(result.get(), r, c)) {
                row.emplace_back(Null{});
                continue;
            }
            const std::string_view value(PQgetvalue(result.get(), r, c),
                                         static_cast<std::size_t>(PQgetlength(result.get(), r, c)));
            auto cell = cellFromText(types[static_cast<std::size_t>(c)], value);
            if (!cell) throw ValueError(cell.error() + " in column " + out.columns[static_cast<std::size_t>(c)]);
            row.push_back(std::move(*cell));
        }
    }
    return out;
}

std::vector<std::string> Connection::listTables() {
    QueryResult result = query(
        "select table_name from information_schema.tables where table_schema != 'pg_catalog' "
        "AND table_schema != 'information_schema'");
    std::vector<std::string> names;
    names.reserve(result.rows.size());
    for (auto& row : result.rows) {
        if (auto* name = std::get_if<std::string>(&row.at(0))) names.push_back(std::move(*name));
    }
    return names;
}

int Connection::backendPid() {
    std::lock_guard lock(*lock_);
    return PQbackendPID(handle_);
}

}  // namespace kelvaran::pg
