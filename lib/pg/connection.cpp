#include "lib/pg/connection.hpp"

#include "lib/exec/blocking.hpp"
#include "lib/pg/cell_conv.hpp"
#include "lib/pg/sql_error.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include <libpq-fe.h>
#include <unistd.h>

#include <optional>

namespace kelvaran::pg {

namespace {

// The one lock of every connection when libpq was built without thread safety, so that no two
// statements are sent or read at the same time anywhere in the process. It covers a connection's
// statements only: opening and closing a connection, and reading a result that libpq has handed
// over (the caller's alone), take no lock.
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

struct BadText {
    int column;
    std::string_view text;
};

// The first text of a row, left to right, that makes no value of its column's kind, `textOf(c)`
// giving cell c's text (nothing for a NULL); only the `checked` columns can hold one.
template <class TextOf>
std::optional<BadText> badTextInRow(TextOf textOf, const std::vector<CellKind>& kinds,
                                    const std::vector<int>& checked) {
    for (const int c : checked) {
        const std::optional<std::string_view> text = textOf(c);
        if (text && !makesValue(kinds[static_cast<std::size_t>(c)], *text)) return BadText{c, *text};
    }
    return std::nullopt;
}

// The same over every row of a result, row by row.
std::optional<BadText> firstBadText(const PGresult* result, const std::vector<CellKind>& kinds,
                                    const std::vector<int>& checked) {
    if (checked.empty()) return std::nullopt;
    const int rows = PQntuples(result);
    for (int r = 0; r < rows; ++r) {
        const auto textOf = [&](int c) { return resultText(result, r, c); };
        if (auto bad = badTextInRow(textOf, kinds, checked)) return bad;
    }
    return std::nullopt;
}

[[noreturn]] void throwAborted() {
    throw boost::system::system_error(boost::asio::error::operation_aborted);
}

// Asks the server, on a connection of its own, to cancel what the backend runs now. Failures are
// of no use to anyone: the statement then simply runs to its end.
void sendCancel(PGcancel* cancel) {
    char failure[256];
    (void)PQcancel(cancel, failure, sizeof failure);
}

std::string badTextMessage(const RawResult& out, const BadText& bad) {
    const auto column = static_cast<std::size_t>(bad.column);
    return cellFromText(out.types[column], bad.text).error() + " in column " + out.columns[column];
}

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

RawResult Connection::fetch(std::string_view sql, FetchMode mode, std::stop_token stop) {
    if (const auto nul = sql.find('\0'); nul != std::string_view::npos) {
        throw SqlError("", 0,
                       "the query holds a NUL character (at byte " + std::to_string(nul) +
                           "), which cannot be sent to PostgreSQL: it would end the statement there");
    }
    if (stop.stop_requested()) throwAborted();
    std::lock_guard lock(*lock_);
    // The cancel request is made ready before the statement goes, so that asking to stop only
    // posts it: the stop callback runs on whichever thread asks.
    std::shared_ptr<PGcancel> cancel;
    if (stop.stop_possible()) cancel.reset(PQgetCancel(handle_), PQfreeCancel);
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
    // The statement is the one PQexecParams would send (no parameters, text results). Read row
    // by row, the whole result never sits in libpq's memory besides ours; read whole (a result
    // known to be small), it does until a reader has taken or read the rows.
    if (!PQsendQueryParams(handle_, text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)) {
        throw failure(nullptr);
    }
    if (mode == FetchMode::RowByRow) PQsetSingleRowMode(handle_);
    const auto askServerToCancel = [cancel] {
        boost::asio::post(exec::blockingPool(), [cancel] { sendCancel(cancel.get()); });
    };
    std::optional<std::stop_callback<decltype(askServerToCancel)>> onStop;
    if (cancel) onStop.emplace(stop, askServerToCancel);

    RawResult out;
    std::vector<CellKind> kinds;
    std::vector<int> checked;  // the columns whose texts can fail to make a value
    std::vector<std::optional<std::string_view>> rowTexts;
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
                if (kinds.back() != CellKind::Text && kinds.back() != CellKind::Boolean) {
                    checked.push_back(c);
                }
            }
            described = true;
        }
        if (status == PGRES_SINGLE_TUPLE) {
            out.addRow(next, 0, rowTexts);
            // The row's texts as just read, not asked of libpq again.
            const auto textOf = [&](int c) { return rowTexts[static_cast<std::size_t>(c)]; };
            if (auto bad = badTextInRow(textOf, kinds, checked)) {
                badCell.emplace(badTextMessage(out, *bad));
            }
        } else if (status == PGRES_TUPLES_OK && PQntuples(next) > 0) {
            // A whole result: only its texts are checked here; the copy, if any, waits for a
            // reader to take the rows.
            if (auto bad = firstBadText(next, kinds, checked)) {
                badCell.emplace(badTextMessage(out, *bad));
                continue;
            }
            out.keepWhole(result.release());
        }
    }
    onStop.reset();
    if (stop.stop_requested()) throwAborted();
    if (error) throw std::move(*error);
    if (badCell) throw std::move(*badCell);
    return out;
}

QueryResult Connection::query(std::string_view sql) { return fetch(sql).cells(); }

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
