#pragma once
// The report store: a pool of SQLite connections on the store file, each set to the
// write-ahead log when it opens, with the table "reports" brought into line at opening.
//
// Store work borrows one connection and runs as one transaction ("BEGIN", the work, "COMMIT";
// "ROLLBACK" when the work fails, and then the pool closes that connection). Every statement of
// the work goes through the connection's statement path, so it is logged to the log function
// that the pool was opened with, whichever thread runs it.
//
// Two forms of store work:
//  - run(work): blocks the calling thread; for start-up, tests and benchmarks;
//  - runAsync(work): for request handlers; waits for a connection without holding a thread and
//    runs the work on the blocking executor (see lib/pool/pool.hpp).

#include "lib/log/log.hpp"
#include "lib/pool/pool.hpp"
#include "lib/sqlite/connection.hpp"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace kelvaran::reports {

// One stripe, connections idle for more than 20 seconds closed, at most 5 connections.
pool::PoolSettings storePoolSettings();

// The store path: "WAL=on <file>" and "WAL=off <file>" choose whether the write-ahead log is
// set; any other text is the file name itself, with the write-ahead log set.
struct StorePath {
    std::string fileName;
    bool writeAheadLog = true;
    bool operator==(const StorePath&) const = default;
};
StorePath parseStorePath(std::string_view path);

// Opens one store connection: the file is opened for reading and writing (created when
// missing) and, unless the path says "WAL=off ", set to the write-ahead log with
// "PRAGMA journal_mode=WAL;" (neither logged nor cached). Throws the store error.
std::unique_ptr<sqlite::Connection> openStoreConnection(const std::string& path,
                                                        log::LogFunction log);

class StorePool {
public:
    using Pool = pool::Pool<sqlite::Connection>;

    explicit StorePool(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}

    template <class F>
    auto run(F&& work) const -> std::invoke_result_t<F&, sqlite::Connection&> {
        return pool_->withResource([&](sqlite::Connection& connection) {
            return connection.transaction([&] { return work(connection); });
        });
    }

    template <class F>
    auto runAsync(F work) const
        -> boost::asio::awaitable<std::invoke_result_t<F&, sqlite::Connection&>> {
        return pool_->withResourceAsync(
            [work = std::move(work)](sqlite::Connection& connection) mutable {
                return connection.transaction([&] { return work(connection); });
            });
    }

    Pool& pool() const { return *pool_; }

private:
    std::shared_ptr<Pool> pool_;
};

// Creates the pool on the store path, with `log` as the statement log of all its connections,
// then migrates the table as store work on the pool's first connection, which stays open and
// idle. Throws the store error, or sqlite::MigrationError for a migration that would lose data.
StorePool openReportStore(const std::string& path, log::LogFunction log,
                          pool::PoolSettings settings = storePoolSettings());

// Brings the table "reports" into line with the report entity definition; each statement that
// runs is first printed on standard error as "Migrating: <statement>".
void migrateReports(sqlite::Connection& connection);

}  // namespace kelvaran::reports
