#pragma once
// The pool of PostgreSQL connections on which reports run.

#include "lib/pg/connection.hpp"
#include "lib/pg/fetch_plan.hpp"
#include "lib/pool/pool.hpp"

#include <memory>
#include <string>

namespace kelvaran::reports {

// The pool's users see only pg::Connection's operations (query, listTables); the pool keeps at
// most three connections, the most recently returned first, and closes those idle for more than
// five minutes.
struct DBPool {
    std::shared_ptr<pool::Pool<pg::Connection>> dbPool;
    // How each report's rows are read, learnt from its last result; shared by all runs.
    std::shared_ptr<pg::FetchPlan> fetchPlan = std::make_shared<pg::FetchPlan>();
};

// One stripe, 300 seconds of idle time, at most 3 connections.
pool::PoolSettings dbPoolSettings();

// Creates the pool with the libpq connection string, opens its first connection and lists the
// tables on it, so that a bad connection string or an unreachable server shows at once; the
// connection stays idle in the pool. Blocks; throws pg::SqlError.
DBPool newDBPool(const std::string& pgString);

// Lists the tables on the connection and drops the list; throws pg::SqlError on failure.
void probeConnection(pg::Connection& connection);

}  // namespace kelvaran::reports
