/*
 * Turns a store path into a ready pool of SQLite connections. The pool's factory parses the path
 * again for each connection it opens, so a later one is set up like the first. The table is
 * migrated before the pool is returned.
 */
#include "reports/store.hpp"

#include "lib/sqlite/migration.hpp"
#include "reports/report_entity.hpp"

#include <unistd.h>

#include <chrono>

namespace kelvaran::reports {

pool::PoolSettings storePoolSettings() {
    return pool::PoolSettings{.stripes = 1, .idleTime = std::chrono::seconds(20), .maxPerStripe = 5};
}

StorePath parseStorePath(std::string_view path) {
    // The closing space is part of the prefix: "WAL=off a.db" gives the file "a.db" without the
    // log, while a bare "WAL=off" is itself a file name, with the log.
    constexpr std::string_view on = "WAL=on ";
    constexpr std::string_view off = "WAL=off ";
    if (path.starts_with(on)) return {std::string(path.substr(on.size())), true};
    if (path.starts_with(off)) return {std::string(path.substr(off.size())), false};
    return {std::string(path), true};
}

std::unique_ptr<sqlite::Connection> openStoreConnection(const std::string& path,
                                                        log::LogFunction log) {
    StorePath storePath = parseStorePath(path);
    auto connection = std::make_unique<sqlite::Connection>(storePath.fileName, std::move(log));
    // SQLite records write-ahead mode in the file, so skipping this leaves a file already in that
    // mode unchanged.
    if (storePath.writeAheadLog) connection->runOnceQuietly("PRAGMA journal_mode=WAL;");
    return connection;
}

StorePool openReportStore(const std::string& path, log::LogFunction log,
                          pool::PoolSettings settings) {
    // The factory keeps its own copies of path and log, because the pool can call it after this
    // function has returned.
    StorePool store(StorePool::Pool::create(
        settings, [path, log] { return openStoreConnection(path, log); },
        [](sqlite::Connection&) {
            // Dropping the connection finalizes its statements and closes the handle.
        }));
    store.run([](sqlite::Connection& connection) { migrateReports(connection); });
    return store;
}

void migrateReports(sqlite::Connection& connection) {
    sqlite::migrate(connection, reportEntityDef(), [](std::string_view statement) {
        std::string line = "Migrating: ";
        line += statement;
        line += '\n';
        log::writeAll(STDERR_FILENO, line);
    });
}

}  // namespace kelvaran::reports
