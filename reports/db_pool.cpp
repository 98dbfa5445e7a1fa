/*
 * Builds the connection pool and probes it with one query before handing it out, so a caller never
 * receives a pool whose first connection failed.
 */
#include "reports/db_pool.hpp"

#include <chrono>

namespace kelvaran::reports {

pool::PoolSettings dbPoolSettings() {
    return pool::PoolSettings{.stripes = 1, .idleTime = std::chrono::seconds(300), .maxPerStripe = 3};
}

void probeConnection(pg::Connection& connection) { (void)connection.listTables(); }

DBPool newDBPool(const std::string& pgString) {
    // The opener holds its own copy of the connection string, so it does not depend on the
    // caller's.
    DBPool pool{pool::Pool<pg::Connection>::create(
        dbPoolSettings(), [pgString] { return pg::Connection::open(pgString); },
        [](pg::Connection&) {
            // Dropping the connection closes it; nothing else is held open.
        })};
    pool.dbPool->withResource(probeConnection);
    return pool;
}

}  // namespace kelvaran::reports
