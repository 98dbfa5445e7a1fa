#include "lib/pg/connection.hpp"

#include "lib/pg/cell_conv.hpp"
#include "lib/pg/sql_error.hpp"

#include <libpq-fe.h>
#include <unistd.h>

#include <optional>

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

template <class Row, class ReadCell, class Emit>
void Connection::readRows(std::string_view sql, const ColumnsSink& onColumns, ReadCell readCell,
                          Emit emit) {
    std::lock_guard lock(*lock_);
    const std::string text(sql);
    const auto failure = [&](PGresult* result) {
        const ExecStatusType status = PQresultStatus(result);
        const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        std::string message = "execute: ";
        message += PQresStatus(status);
        message += ": ";
        message += result ? PQresultErrorMessage(result) : PQerrorMessage(handle_);
        return SqlError(state ? state : "", static_cast<int>(status), std::move(message));
    };
    // The statement is the one PQexecParams would send (no parameters, text results); its rows
    // are taken one at a time so that the whole result never sits in libpq's memory besides ours.
    if (!PQsendQueryParams(handle_, text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)) {
        throw failure(nullptr);
    }
    PQsetSingleRowMode(handle_);

    std::vector<std::string> columns;
    std::vector<Oid> types;
    bool described = false;
    std::optional<SqlError> error;
    std::optional<ValueError> badCell;
    while (PGresult* next = PQgetResult(handle_)) {
        ResultPtr result(next);
        const ExecStatusType status = PQresultStatus(next);
        if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK &&
            status != PGRES_EMPTY_QUERY) {
            if (!error) error.emplace(failure(next));
            continue;
        }
        // After a failure the remaining results are still read, so that the connection is ready
        // again; the rows are dropped, and a failure of the statement wins over a bad cell.
        if (error || badCell) continue;
        if (!described && (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK)) {
            const int count = PQnfields(next);
            for (int c = 0; c < count; ++c) {
                columns.emplace_back(PQfname(next, c));
                types.push_back(PQftype(next, c));
            }
            described = true;
            onColumns(columns);
        }
        if (status != PGRES_SINGLE_TUPLE) continue;
        Row row;
        row.reserve(types.size());
        for (std::size_t c = 0; c < types.size(); ++c) {
            const int column = static_cast<int>(c);
            std::optional<std::string_view> value;
            if (!PQgetisnull(next, 0, column)) {
                value.emplace(PQgetvalue(next, 0, column),
                              static_cast<std::size_t>(PQgetlength(next, 0, column)));
            }
            if (std::optional<std::string> failure = readCell(row, types[c], value)) {
                badCell.emplace(*failure + " in column " + columns[c]);
                break;
            }
        }
        if (!badCell) emit(std::move(row));
    }
    if (error) throw std::move(*error);
    if (badCell) throw std::move(*badCell);
}

void Connection::stream(std::string_view sql, const ColumnsSink& onColumns, const RowSink& onRow) {
    readRows<std::vector<Cell>>(
        sql, onColumns,
        [](std::vector<Cell>& row, Oid type,
           std::optional<std::string_view> value) -> std::optional<std::string> {
            if (!value) {
                row.emplace_back(Null{});
                return std::nullopt;
            }
            auto cell = cellFromText(type, *value);
            if (!cell) return std::move(cell.error());
            row.push_back(std::move(*cell));
            return std::nullopt;
        },
        [&](std::vector<Cell>&& row) { onRow(std::move(row)); });
}

namespace {

struct TextRow {
    std::vector<std::string> texts;
    bool hasNull = false;
    void reserve(std::size_t n) { texts.reserve(n); }
};

}  // namespace

void Connection::streamTexts(std::string_view sql, const ColumnsSink& onColumns,
                             const TextRowSink& onRow) {
    readRows<TextRow>(
        sql, onColumns,
        [](TextRow& row, Oid type, std::optional<std::string_view> value) -> std::optional<std::string> {
            if (!value) {
                row.texts.emplace_back();
                row.hasNull = true;
                return std::nullopt;
            }
            auto text = cellTextFromServer(type, *value);
            if (!text) return std::move(text.error());
            row.texts.push_back(std::move(*text));
            return std::nullopt;
        },
        [&](TextRow&& row) { onRow(std::move(row.texts), row.hasNull); });
}

QueryResult Connection::query(std::string_view sql) {
    QueryResult out;
    stream(
        sql, [&](const std::vector<std::string>& columns) { out.columns = columns; },
        [&](std::vector<Cell>&& row) { out.rows.push_back(std::move(row)); });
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
