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

void Connection::endCopy(int status) {
    switch (status) {
        case PGRES_COPY_IN:
        case PGRES_COPY_BOTH:
            // Refuse to send data: the server ends the statement with an error.
            PQputCopyEnd(handle_, "a report sends no COPY data");
            if (status == PGRES_COPY_IN) break;
            [[fallthrough]];
        case PGRES_COPY_OUT:
            // Read the copy's data out; the statement's end follows as an ordinary result.
            for (;;) {
                char* data = nullptr;
                const int size = PQgetCopyData(handle_, &data, 0);
                if (data) PQfreemem(data);
                if (size < 0) break;
            }
            break;
        default:
            break;
    }
}

RawResult Connection::fetch(std::string_view sql) {
    if (const auto nul = sql.find('\0'); nul != std::string_view::npos) {
        throw SqlError("", 0,
                       "the query holds a NUL character (at byte " + std::to_string(nul) +
                           "), which cannot be sent to PostgreSQL: it would end the statement there");
    }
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

    RawResult out;
    std::vector<CellKind> kinds;
    std::vector<bool> checked;  // columns whose texts can fail to make a value
    bool described = false;
    bool copied = false;
    std::optional<SqlError> error;
    std::optional<ValueError> badCell;
    while (PGresult* next = PQgetResult(handle_)) {
        ResultPtr result(next);
        const ExecStatusType status = PQresultStatus(next);
        if (status == PGRES_COPY_OUT || status == PGRES_COPY_IN || status == PGRES_COPY_BOTH) {
            // A report reads rows; a COPY has none to give. The copy is ended once, so that the
            // results that follow end the statement; were it to show again, the loop stops and
            // the connection, which the failure closes, is left as it is.
            if (!error) error.emplace(failure(next));
            if (copied) break;
            copied = true;
            endCopy(status);
            continue;
        }
        if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK &&
            status != PGRES_EMPTY_QUERY) {
            if (!error) error.emplace(failure(next));
            // A failed statement's results end by themselves; any other status (the pipeline's)
            // has no end that this loop could wait for.
            if (status == PGRES_FATAL_ERROR || status == PGRES_NONFATAL_ERROR ||
                status == PGRES_BAD_RESPONSE) {
                continue;
            }
            break;
        }
        // After a failure the remaining results are still read, so that the connection is ready
        // again; the rows are dropped, and a failure of the statement wins over a bad cell.
        if (error || badCell) continue;
        if (!described && (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK)) {
            const int count = PQnfields(next);
            out.columns.reserve(static_cast<std::size_t>(count));
            for (int c = 0; c < count; ++c) {
                out.columns.emplace_back(PQfname(next, c));
                out.types.push_back(PQftype(next, c));
                kinds.push_back(cellKind(out.types.back()));
                checked.push_back(kinds.back() != CellKind::Text && kinds.back() != CellKind::Boolean);
            }
            described = true;
        }
        if (status != PGRES_SINGLE_TUPLE) continue;
        const int columns = static_cast<int>(out.types.size());
        std::size_t size = 0;
        for (int c = 0; c < columns; ++c) size += static_cast<std::size_t>(PQgetlength(next, 0, c));
        TextRows::RowWriter row = out.rows.addRow(out.types.size(), size);
        for (int c = 0; c < columns; ++c) {
            if (PQgetisnull(next, 0, c)) {
                row.null();
                continue;
            }
            const std::string_view value(PQgetvalue(next, 0, c),
                                         static_cast<std::size_t>(PQgetlength(next, 0, c)));
            row.cell(value);
            const auto column = static_cast<std::size_t>(c);
            if (checked[column] && !makesValue(kinds[column], value)) {
                badCell.emplace(cellFromText(out.types[column], value).error() + " in column " +
                                out.columns[column]);
            }
        }
    }
    if (error) throw std::move(*error);
    if (badCell) throw std::move(*badCell);
    return out;
}

QueryResult Connection::query(std::string_view sql) {
    RawResult raw = fetch(sql);
    QueryResult out;
    out.columns = std::move(raw.columns);
    out.rows.reserve(raw.rows.size());
    raw.rows.drain([&](const TextRows::Row& row) {
        std::vector<Cell>& cells = out.rows.emplace_back();
        cells.reserve(row.size());
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (row.isNull(c)) {
                cells.emplace_back(Null{});
            } else if (auto cell = cellFromText(raw.types[c], row[c])) {
                cells.push_back(std::move(*cell));
            } else {
                throw ValueError(cell.error() + " in column " + out.columns[c]);
            }
        }
    });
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
